// The AI pipeline and transcripts of the domain: their models, the feeders
// and the periodic tick.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/context.h"
#include "ai/ffaudio.h"
#include "domain/ai.h"
#include "domain/library.h"
#include "engine/supervisor.h"
#include "jobs/records.h"
#include "library/derived/ai_runs.h"
#include "settings/store.h"
#include "transcript/service.h"

namespace lumbra::domain {

void Library::newAI() {
  // The pipeline of this build reads nothing: its kinds fail "unavailable".
  AI = NoPipeline();
  for (const char* kind : {"ai.read", "ai.embed", "ai.describe"}) {
    registerUnavailable(kind);
  }
  workers_ = std::make_shared<WorkerTable>();
  keep(core::On<jobs::Updated>(Bus.get(), [this](const jobs::Updated& u) {
    FeedJob(
        u, *AI,
        [this](const std::string& library_id, const std::string& item_id) {
          // A library no longer open still reaches ThumbReady.
          if (auto lib = Libraries ? Libraries->Library(library_id) : nullptr) {
            (void)library::ForgetAIRun(*lib, core::Context::Background(), item_id,
                                       "meta");
          }
        },
        [this] {
          pool_->Go([ai = AI] {
            ai->RetryGivenUp();
            ai->Rescan();
          });
        });
  }));
  keep(core::On<engine::StatusChanged>(
      Bus.get(), [this](const engine::StatusChanged& ev) { FeedEngine(ev, *workers_, *AI); }));
  newTranscripts();
}

namespace {

// The transcripts service as the domain holds it.
class LiveTranscripts : public TranscriptService {
 public:
  explicit LiveTranscripts(std::unique_ptr<transcript::Service> service)
      : service_(std::move(service)) {}

 private:
  std::unique_ptr<transcript::Service> service_;
};

transcript::ModelEntry entryOf(const ModelEntry& e) {
  return transcript::ModelEntry{.Repo = e.Repo, .Revision = e.Revision};
}

}  // namespace

void Library::newTranscripts() {
  transcript::Options o;
  o.Libraries = [this](std::string_view id) -> library::LibraryPtr {
    return Libraries ? Libraries->Library(id) : nullptr;
  };
  o.Sched = Sched;
  o.Bus = Bus.get();
  // No engine host in this build: the jobs end "engine_unavailable".
  o.Models = [this] {
    TranscriptModelSet set = TranscriptModels();
    return transcript::Models{.STT = entryOf(set.STT),
                              .Aligner = entryOf(set.Aligner),
                              .LLM = entryOf(set.LLM),
                              .STTReady = set.STTReady,
                              .AlignerReady = set.AlignerReady,
                              .LLMReady = set.LLMReady,
                              .TranscriptFP = set.TranscriptFP};
  };
  o.FFmpeg = [this] { return ffmpegPath(); };
  o.FFAudio = ai::FFAudio;
  o.CacheDir = CacheDir;
  Transcripts = std::make_shared<LiveTranscripts>(transcript::Service::New(std::move(o)));
}

void Library::tickAI(const core::Context& ctx) {
  while (sleep(ctx, std::chrono::seconds(30))) AI->Tick();
}

bool Library::downloaded(const ModelEntry&) const {
  // No model store in this build: nothing is downloaded.
  return false;
}

AIModelSet Library::AIModels() const {
  return ChooseAIModels(Settings->Get(), Catalog(),
                        [this](const ModelEntry& e) { return downloaded(e); });
}

TranscriptModelSet Library::TranscriptModels() const {
  return ChooseTranscriptModels(Catalog(),
                                [this](const ModelEntry& e) { return downloaded(e); });
}

int Library::queueAI(std::string_view, const std::vector<std::string>& item_ids) const {
  return AIModels().EmbedReady ? static_cast<int>(item_ids.size()) : 0;
}

void Library::SetConditions(ConditionsFunc fn) {
  std::lock_guard lock(later_mu_);
  conditions_ = std::move(fn);
}

void Library::SetKeepAwake(KeepAwakeFunc fn) {
  std::lock_guard lock(later_mu_);
  keep_awake_ = std::move(fn);
}

Conditions Library::CurrentConditions() const {
  ConditionsFunc fn;
  {
    std::lock_guard lock(later_mu_);
    fn = conditions_;
  }
  return fn ? fn() : Conditions{};
}

std::function<void()> Library::KeepAwake(std::string_view reason) const {
  KeepAwakeFunc fn;
  {
    std::lock_guard lock(later_mu_);
    fn = keep_awake_;
  }
  if (!fn) return [] {};
  auto release = fn(reason);
  return release ? release : [] {};
}

}  // namespace lumbra::domain
