#include "speechgate/speechgate.h"

#include <algorithm>
#include <cmath>

#include "jobs/records.h"

namespace lumbra::speechgate {

namespace {

constexpr double kMaxWindow = 120;
constexpr double kMergeGap = 4;
constexpr double kMinRest = 0.05;

double RoundMillis(double v) { return std::round(v * 1000) / 1000; }

void Emit(double s, double e, std::vector<engine::protocol::InputWindow>& out) {
  while (e - kMinRest > s) {
    double len = std::min(kMaxWindow, e - s);
    engine::protocol::InputWindow w;
    w.start = RoundMillis(s);
    w.duration = RoundMillis(len);
    out.push_back(w);
    s += len;
  }
}

}  // namespace

core::Result<std::optional<library::Speech>> LibraryStore::ItemSpeech(
    const core::Context& ctx, std::string_view id) {
  return library::ItemSpeech(lib_, ctx, id);
}

core::Result<void> LibraryStore::SetSpeech(const core::Context& ctx, std::string_view id,
                                           const library::Speech& speech) {
  return library::SetSpeech(lib_, ctx, id, speech);
}

library::Speech Verdict(const engine::protocol::SpeechResult& r) {
  library::Speech s{.Seconds = r.speechSeconds,
                    .Strong = r.strongSeconds,
                    .Music = r.musicSeconds,
                    .Duration = r.duration,
                    .ModelFP = std::string(kModelFP)};
  for (const auto& g : r.regions) {
    if (g.start < g.end) s.Regions.push_back({g.start, g.end});
  }
  if (r.noAudio.value_or(false)) {
    s.State = "no_audio";
  } else if (r.strongSeconds >= 2 && !s.Regions.empty()) {
    s.State = "speech";
  } else {
    s.State = "none";
  }
  return s;
}

core::Result<Detected> Detect(const core::Context& ctx, const Engine& eng,
                              std::string_view job_id, const jobs::ProgressFunc& progress,
                              Store& store, std::string_view path,
                              const library::Item& item) {
  engine::protocol::SpeechParams params;
  params.input = std::string(path);
  auto r = eng.Speech(ctx, engine::Call{std::string(job_id), progress}, params);
  if (!r) return core::Fail(r.error());
  if (r->noAudio.value_or(false) && item.Kind == "audio") {
    return core::Fail(jobs::JobError("unsupported_media",
                                     "AVFoundation reads no sound in " + std::string(path))
                          .AsError());
  }
  Detected d{.Speech = Verdict(*r)};
  if (auto ok = store.SetSpeech(ctx, item.ID, d.Speech); !ok) d.StoreError = ok.error();
  return d;
}

std::optional<library::Speech> Current(const core::Context& ctx, Store& store,
                                       std::string_view id) {
  auto s = store.ItemSpeech(ctx, id);
  if (!s || !*s || (*s)->ModelFP != kModelFP) return std::nullopt;
  return **s;
}

std::vector<engine::protocol::InputWindow> Windows(const library::Speech& speech) {
  std::vector<engine::protocol::InputWindow> out;
  if (speech.Regions.empty()) return out;
  double s = speech.Regions[0][0];
  double e = speech.Regions[0][1];
  for (size_t i = 1; i < speech.Regions.size(); i++) {
    const auto& g = speech.Regions[i];
    if (g[0] < e + kMergeGap && g[1] <= s + kMaxWindow) {
      e = std::max(e, g[1]);
      continue;
    }
    Emit(s, e, out);
    s = g[0];
    e = g[1];
  }
  Emit(s, e, out);
  return out;
}

}  // namespace lumbra::speechgate
