#include "domain/ai.h"

#include <string>

#include "engine/protocol/methods.h"
#include "engine/supervisor.h"
#include "i18n/i18n.h"
#include "jobs/params.h"
#include "jobs/records.h"
#include "library/ingest/jobspec.h"
#include "media/probe_job.h"
#include "settings/document.h"

namespace lumbra::domain {
namespace {

class NoAI final : public Pipeline {
 public:
  void ThumbReady(std::string_view, std::string_view) override {}
  void EngineReady() override {}
  void RetryGivenUp() override {}
  void Rescan() override {}
  void Tick() override {}
  void Look(std::string_view, std::string_view) override {}
};

class NoTranscriptService final : public TranscriptService {};

// "on" is on; the empty text follows the setup pack "vision"; anything else
// is off.
bool ByPack(const std::string& setting, const std::string& pack, bool downloaded) {
  if (setting == "on") return downloaded;
  if (setting.empty()) return pack == "vision" && downloaded;
  return false;
}

// A model is downloaded only when it is in the catalogue (has a
// repository) and the model store says so.
bool IsDownloaded(const DownloadedFunc& downloaded, const ModelEntry& e) {
  return !e.Repo.empty() && downloaded && downloaded(e);
}

}  // namespace

const std::vector<ModelEntry>& Catalog() {
  static const std::vector<ModelEntry> kEmpty;
  return kEmpty;
}

ModelEntry EntryByID(const std::vector<ModelEntry>& catalog, std::string_view id) {
  for (const auto& e : catalog) {
    if (e.ID == id) return e;
  }
  return {};
}

AIModelSet ChooseAIModels(const settings::Settings& s,
                          const std::vector<ModelEntry>& catalog,
                          const DownloadedFunc& downloaded) {
  auto is_downloaded = [&](const ModelEntry& e) { return IsDownloaded(downloaded, e); };
  AIModelSet m;
  m.Embed = EntryByID(catalog, "embeddinggemma-2-8bit");
  m.STT = EntryByID(catalog, "qwen3-asr-0.6b-4bit");
  m.VLM = EntryByID(catalog, "qwen3.5-2b-4bit");
  m.EmbedReady = is_downloaded(m.Embed);
  m.STTReady = s.AI.Transcribe == "on" && is_downloaded(m.STT);
  m.VLMDownloaded = is_downloaded(m.VLM);
  m.VLMReady = ByPack(s.AI.Describe, s.Setup.Pack, m.VLMDownloaded);
  // The download state is looked up again: it may have changed meanwhile.
  m.SummaryReady = ByPack(s.AI.Summarize, s.Setup.Pack, is_downloaded(m.VLM));
  m.TagGate = s.AI.FewerSuggestions ? 3.0 : 0;
  m.FileInfoTags = !s.AI.NoFileInfoTags;
  return m;
}

TranscriptModelSet ChooseTranscriptModels(const std::vector<ModelEntry>& catalog,
                                          const DownloadedFunc& downloaded) {
  auto is_downloaded = [&](const ModelEntry& e) { return IsDownloaded(downloaded, e); };
  TranscriptModelSet m;
  m.STT = EntryByID(catalog, "qwen3-asr-0.6b-4bit");
  m.Aligner = EntryByID(catalog, "qwen3-forcedaligner-0.6b-4bit");
  m.LLM = EntryByID(catalog, "qwen3.5-2b-4bit");
  m.STTReady = is_downloaded(m.STT);
  m.AlignerReady = is_downloaded(m.Aligner);
  m.LLMReady = is_downloaded(m.LLM);
  m.TranscriptFP = m.STT.Repo + "@" + m.STT.Revision.substr(0, 7) + "+w120";
  return m;
}

std::string aiJobTitle(std::string_view kind) {
  if (kind == "ai.read") return std::string(i18n::T("AI: reading"));
  if (kind == "ai.describe") return std::string(i18n::T("AI: describing"));
  return std::string(i18n::T("AI: analysing"));
}

std::shared_ptr<Pipeline> NoPipeline() { return std::make_shared<NoAI>(); }

std::shared_ptr<TranscriptService> NoTranscripts() {
  return std::make_shared<NoTranscriptService>();
}

bool WorkerTable::Note(const std::string& role, bool ready, int64_t pid, bool woke) {
  if (!ready || pid == 0) return false;
  std::lock_guard lock(mu_);
  auto it = pids_.find(role);
  const bool changed = it == pids_.end() || it->second != pid;
  pids_[role] = pid;
  // A worker that merely reloads after an idle unload is recorded only.
  return changed && !woke;
}

void FeedJob(const jobs::Updated& update, Pipeline& ai,
             const std::function<void(const std::string&, const std::string&)>& forget_meta,
             const std::function<void()>& after_download) {
  const jobs::Job& job = update.Job;
  if (!update.Chunk.empty() || job.State != jobs::kSucceeded) return;
  if (job.Kind == "library.probe") {
    auto [p, err] = jobs::Params<media::ProbeParams>(job);
    if (err || p.Item.empty()) return;
    if (forget_meta) forget_meta(p.Library, p.Item);
    ai.ThumbReady(p.Library, p.Item);
  } else if (job.Kind == "library.thumb") {
    auto [p, err] = jobs::Params<library::ThumbParams>(job);
    if (err || p.Item.empty()) return;
    ai.ThumbReady(p.Library, p.Item);
  } else if (job.Kind == "model.download") {
    if (after_download) after_download();
  }
}

void FeedEngine(const engine::StatusChanged& ev, WorkerTable& table, Pipeline& ai) {
  const auto& s = ev.status;
  if (table.Note(std::string(engine::protocol::RoleText(s.role)), s.state == "ready",
                 s.pid, s.woke)) {
    ai.EngineReady();
  }
}

}  // namespace lumbra::domain
