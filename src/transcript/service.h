// The background jobs of transcripts: "transcript.make" (speech to timed
// lines), "transcript.align" (the lines timed word by word) and
// "transcript.chapters" (chapter marks, titled by the language model when it
// is there), run by the job scheduler in the "gpu" lane. The service keeps
// a table of the items with a job running, announces each ended job on the
// bus ("transcript.ended") and stores results in the item's library.
#ifndef LUMBRA_TRANSCRIPT_SERVICE_H_
#define LUMBRA_TRANSCRIPT_SERVICE_H_

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/bus.h"
#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "engine/client.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"
#include "library/library.h"
#include "speechgate/speechgate.h"
#include "transcript/doc.h"

namespace lumbra::transcript {

// The job kinds.
inline constexpr std::string_view kMake = "transcript.make";
inline constexpr std::string_view kAlign = "transcript.align";
inline constexpr std::string_view kChapters = "transcript.chapters";

// The engine operations the jobs use; engine::Client provides them.
class Engine : public speechgate::Engine {
 public:
  virtual core::Result<engine::protocol::TranscribeResult> Transcribe(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::TranscribeParams& params) const = 0;
  virtual core::Result<engine::protocol::AlignResult> Align(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::AlignParams& params) const = 0;
  virtual core::Result<engine::protocol::LLMGenerateResult> Generate(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::LLMGenerateParams& params,
      std::function<void(std::string_view)> token) const = 0;
};

// engine::Client as an Engine.
class ClientEngine : public Engine {
 public:
  explicit ClientEngine(engine::Client client) : client_(std::move(client)) {}
  core::Result<engine::protocol::SpeechResult> Speech(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::SpeechParams& params) const override;
  core::Result<engine::protocol::TranscribeResult> Transcribe(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::TranscribeParams& params) const override;
  core::Result<engine::protocol::AlignResult> Align(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::AlignParams& params) const override;
  core::Result<engine::protocol::LLMGenerateResult> Generate(
      const core::Context& ctx, const engine::Call& call,
      const engine::protocol::LLMGenerateParams& params,
      std::function<void(std::string_view)> token) const override;

 private:
  engine::Client client_;
};

// A model of the catalogue as the jobs use it.
struct ModelEntry {
  std::string Repo;      // the model id the engine is given
  std::string Revision;  // 40 hexadecimal digits when known
};

// A snapshot of the speech, alignment and language models.
struct Models {
  ModelEntry STT, Aligner, LLM;
  bool STTReady = false, AlignerReady = false, LLMReady = false;
  std::string TranscriptFP;  // the ModelFP of a new transcript
};

// The params of the three job kinds.
struct Params {
  std::string Library;   // "library"
  std::string Item;      // "item"
  std::string Language;  // "language"; "auto" or empty: the model decides
  bool Replace = false;  // "replace": overwrite what the user made
  bool Rough = false;    // "rough": chapters without the language model
  bool Anyway = false;   // "anyway": skip the speech check
};
core::Result<void> ReadParams(const core::Json& obj, Params& out);
std::string ToJSON(const Params& p);

// The item's running job in the progress table.
struct Running {
  std::string Kind;
  std::string Job;
  jobs::Progress Progress;  // fraction -1 until the first report
};

// Announces an ended job.
struct Ended : core::Event {
  std::string Library, Item, Kind;
  std::string Err;   // the failure's message
  std::string Code;  // the failure's code
  bool Cancelled = false;
  std::string_view Topic() const override { return "transcript.ended"; }
};

struct Options {
  std::function<library::LibraryPtr(std::string_view id)> Libraries;
  jobs::Scheduler* Sched = nullptr;
  core::Bus* Bus = nullptr;  // none: no progress table updates, no Ended
  // The engine; absent or answering nullptr: not running.
  std::function<std::shared_ptr<const transcript::Engine>()> Engine;
  std::function<transcript::Models()> Models;
  // The ffmpeg program ("" when there is none) and the sound extraction
  // (ai::FFAudio); both are needed for any extraction.
  std::function<std::string()> FFmpeg;
  std::function<core::Result<std::string>(const core::Context&, std::string_view ffmpeg,
                                          std::string_view source, std::string_view dir)>
      FFAudio;
  std::string CacheDir;  // work files go to <CacheDir>/transcript-work/<job>
  std::function<void(std::string_view library, std::string_view item)> Changed;
  std::function<void(const std::string&)> Logf;  // default: the program's log
};

class Service {
 public:
  // Empties the work folder left by an earlier run, registers the three
  // executors and follows the scheduler's job events on the bus.
  static std::unique_ptr<Service> New(Options opts);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Submits a job of the kind for the item, or gives the id of the item's
  // job that is running already (of whatever kind).
  core::Result<std::string> Submit(const core::Context& ctx, std::string_view kind,
                                   const Params& params);
  // The item's running job.
  std::optional<Running> RunningOf(std::string_view library, std::string_view item) const;
  // Cancels the item's running job, if there is one.
  void Cancel(const core::Context& ctx, std::string_view library, std::string_view item);

  // The item's transcript (read back and re-split); the flag tells whether
  // any line holds text. No transcript: an empty doc and false.
  core::Result<std::pair<Doc, bool>> Load(const core::Context& ctx, library::Library& lib,
                                          const library::Item& item) const;
  // Stores the doc as the item's transcript and marks its search vectors
  // for making again.
  core::Result<void> Save(const core::Context& ctx, library::Library& lib,
                          std::string_view item, const Doc& doc) const;

 private:
  explicit Service(Options opts);
  struct Opened;
  void Updated(const jobs::Job& job);
  core::Result<Opened> Open(const core::Context& ctx, const jobs::Job& job) const;
  core::Result<std::shared_ptr<const Engine>> EngineOrFail() const;
  core::Result<std::string> RunMake(const core::Context& ctx, const jobs::Job& job,
                                    const jobs::ProgressFunc& progress);
  core::Result<std::string> RunAlign(const core::Context& ctx, const jobs::Job& job,
                                     const jobs::ProgressFunc& progress);
  core::Result<std::string> RunChapters(const core::Context& ctx, const jobs::Job& job,
                                        const jobs::ProgressFunc& progress);
  void Reembed(const core::Context& ctx, library::Library& lib, std::string_view item) const;
  void Log(const std::string& line) const;

  Options opts_;
  mutable std::mutex mu_;
  std::map<std::string, Running> running_;  // "<library>/<item>"
  // Jobs that ended lately, newest last, so that Submit never makes an
  // entry for a job that is over (it may end before Submit gets its id).
  std::deque<std::string> ended_early_;
  core::Unsubscribe unsubscribe_;
};

}  // namespace lumbra::transcript

#endif  // LUMBRA_TRANSCRIPT_SERVICE_H_
