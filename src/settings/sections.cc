#include "settings/sections.h"

#include <algorithm>

#include "settings/text.h"

namespace lumbra::settings {

int64_t Models::UnloadMinutes() const {
  if (AutoUnload < 0) return 0;
  if (AutoUnload == 0) return 5;
  return AutoUnload;
}

std::chrono::minutes Models::IdleUnload() const {
  return std::chrono::minutes(UnloadMinutes());
}

void Models::SetUnloadMinutes(int64_t minutes) {
  AutoUnload = minutes > 0 ? minutes : -1;
}

int64_t Sounds::VolumeOrDefault() const {
  if (Volume == 0) return 70;
  if (Volume < 0) return 0;
  return std::min<int64_t>(Volume, 100);
}

void Sounds::SetVolume(int64_t percent) {
  if (percent <= 0) {
    Volume = -1;
  } else {
    Volume = std::min<int64_t>(percent, 100);
  }
}

bool Updates::AutoCheckOn() const { return AutoCheck.value_or(true); }

double AI::AutoAcceptAt() const {
  if (!AutoAccept) return 0;
  return AutoAcceptMin > 0 ? AutoAcceptMin : 0.75;
}

Web DefaultWeb() {
  return Web{.Snapshot = true, .FullPage = true, .AutoCapture = true};
}

int64_t API::PortOrDefault() const {
  return Port >= 1 && Port <= 65535 ? Port : 41617;
}

int64_t Plugins::KeepVersions() const {
  if (VersionsKept == 0) return 5;
  if (VersionsKept < 0) return 0;
  return VersionsKept;
}

namespace internal {

void NormalizeModels(Models& m) {
  if (m.AutoUnload < 0) m.AutoUnload = -1;
}

void NormalizeEngine(Engine& e) {
  if (e.MemoryBudgetGB <= 0) e.MemoryBudgetGB = 0;
}

void NormalizeImport(Import& i) { i.YtDlp = std::string(TrimSpace(i.YtDlp)); }

void NormalizeSetup(Setup& s) { s.Pack = OneOf(s.Pack, {"basic", "search", "vision"}); }

void NormalizeMedia(Media& m) {
  m.FFmpeg = std::string(TrimSpace(m.FFmpeg));
  if (m.FFmpeg.empty()) m.Origin.clear();
  if (m.ProxyCacheMB < 0) m.ProxyCacheMB = 0;
}

void NormalizeAI(AI& a) {
  a.Transcribe = OneOf(a.Transcribe, {"on", "off"});
  a.Describe = OneOf(a.Describe, {"on", "off"});
  a.Summarize = OneOf(a.Summarize, {"on", "off"});
  a.AutoAcceptMin = std::clamp(a.AutoAcceptMin, 0.0, 1.0);
}

void NormalizePlugins(Plugins& p) {
  const int64_t v = p.VersionsKept;
  if (v != 1 && v != 3 && v != 10 && v != -1) p.VersionsKept = 0;
}

void NormalizeReading(Reading& r) {
  if (r.Size != 0) r.Size = std::clamp<int64_t>(r.Size, 10, 32);
  r.Paper = OneOf(r.Paper, {"white", "sepia", "gray", "dark"});
  r.Leading = OneOf(r.Leading, {"tight", "loose"});
  r.Width = OneOf(r.Width, {"narrow", "wide", "full"});
}

}  // namespace internal
}  // namespace lumbra::settings
