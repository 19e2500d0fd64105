// The domain's side of local AI: which models the AI pipeline and the
// transcripts service use and whether each is ready, the pipeline and
// transcripts interfaces (stand-ins that do nothing until those services
// exist), and the feeders that hand the pipeline finished jobs and
// (re)started engine workers.
#ifndef LUMBRA_DOMAIN_AI_H_
#define LUMBRA_DOMAIN_AI_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::settings {
struct Settings;
}  // namespace lumbra::settings
namespace lumbra::engine {
struct StatusChanged;
}  // namespace lumbra::engine
namespace lumbra::jobs {
struct Updated;
}  // namespace lumbra::jobs

namespace lumbra::domain {

// One entry of the model catalogue; all empty for a model not in it.
struct ModelEntry {
  std::string ID;
  std::string Repo;      // the model hub repository
  std::string Revision;  // the pinned revision
  std::string Name;      // the display name
};

// The built-in model catalogue: empty until the catalogue exists.
const std::vector<ModelEntry>& Catalog();
// The first entry of catalog with that id; an empty entry when none has it.
ModelEntry EntryByID(const std::vector<ModelEntry>& catalog, std::string_view id);

// Whether a catalogue entry is downloaded in the model store.
using DownloadedFunc = std::function<bool(const ModelEntry&)>;

// The models of the AI pipeline and whether each is ready.
struct AIModelSet {
  ModelEntry Embed;  // "embeddinggemma-2-8bit"
  ModelEntry STT;    // "qwen3-asr-0.6b-4bit"
  ModelEntry VLM;    // "qwen3.5-2b-4bit"
  bool EmbedReady = false;
  bool STTReady = false;
  bool VLMReady = false;
  bool SummaryReady = false;
  bool VLMDownloaded = false;
  double TagGate = 0;
  bool FileInfoTags = true;
};

// The models of transcripts, each ready when downloaded.
struct TranscriptModelSet {
  ModelEntry STT;      // "qwen3-asr-0.6b-4bit"
  ModelEntry Aligner;  // "qwen3-forcedaligner-0.6b-4bit"
  ModelEntry LLM;      // "qwen3.5-2b-4bit"
  bool STTReady = false;
  bool AlignerReady = false;
  bool LLMReady = false;
  // STT's repository, "@", the first seven characters of its revision and
  // "+w120".
  std::string TranscriptFP;
};

// The AI models chosen by the settings s: "transcribe" must be "on" for
// speech; "describe" and "summarize" are on when "on", follow the setup
// pack "vision" when empty, and are off otherwise.
AIModelSet ChooseAIModels(const settings::Settings& s,
                          const std::vector<ModelEntry>& catalog,
                          const DownloadedFunc& downloaded);
// The transcript models; no setting is consulted.
TranscriptModelSet ChooseTranscriptModels(const std::vector<ModelEntry>& catalog,
                                          const DownloadedFunc& downloaded);

// The title of an AI job: "AI: reading", "AI: describing" or "AI: analysing".
std::string aiJobTitle(std::string_view kind);

// What the domain calls of the background AI pipeline.
class Pipeline {
 public:
  virtual ~Pipeline() = default;
  // The item's thumbnail or media facts are new: read it again soon.
  virtual void ThumbReady(std::string_view library_id, std::string_view item_id) = 0;
  // An engine worker (re)started: clear cool-downs, retry, feed again.
  virtual void EngineReady() = 0;
  // A model arrived: take up the items given up for want of one.
  virtual void RetryGivenUp() = 0;
  // Look for items never analysed.
  virtual void Rescan() = 0;
  // The automation's periodic kick.
  virtual void Tick() = 0;
  // The user (or a changed transcript) looks at the item.
  virtual void Look(std::string_view library_id, std::string_view item_id) = 0;
};

// What the domain holds of the transcripts service.
class TranscriptService {
 public:
  virtual ~TranscriptService() = default;
};

// The stand-ins of this build: they do nothing.
std::shared_ptr<Pipeline> NoPipeline();
std::shared_ptr<TranscriptService> NoTranscripts();

// The process id of the worker last seen ready in each engine role.
class WorkerTable {
 public:
  // Records the status; true when the pipeline should be told the engine is
  // ready: a ready worker, not woken from an idle unload, whose process id
  // differs from the one recorded for its role (or none was).
  bool Note(const std::string& role, bool ready, int64_t pid, bool woke);

 private:
  std::mutex mu_;
  std::map<std::string, int64_t> pids_;
};

// Hands a finished job to the pipeline: a succeeded "library.probe" forgets
// the item's "meta" run (forget_meta) and calls ThumbReady; a succeeded
// "library.thumb" calls ThumbReady; a succeeded "model.download" calls
// after_download. Chunks and other states are ignored.
void FeedJob(const jobs::Updated& update, Pipeline& ai,
             const std::function<void(const std::string& library_id,
                                      const std::string& item_id)>& forget_meta,
             const std::function<void()>& after_download);

// Hands an engine status to the pipeline through the table.
void FeedEngine(const engine::StatusChanged& ev, WorkerTable& table, Pipeline& ai);

}  // namespace lumbra::domain

#endif  // LUMBRA_DOMAIN_AI_H_
