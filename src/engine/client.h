// The typed doorway to the engine: one operation per engine method, each
// taking a params record of the catalogue and giving its result record, run
// through the executor steps (licence, model folder, auxiliary files) into a
// Supervisor (usually the Gate). Failures reach callers as job errors
// (jobs::Error through core::As) or as their own context's error.
#ifndef LUMBRA_ENGINE_CLIENT_H_
#define LUMBRA_ENGINE_CLIENT_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "core/records.h"
#include "engine/supervisor.h"
#include "engine/protocol/documents.h"
#include "engine/protocol/embed.h"
#include "engine/protocol/generate.h"
#include "engine/protocol/media.h"
#include "engine/protocol/speech.h"
#include "engine/protocol/tiles.h"
#include "engine/protocol/vision.h"
#include "jobs/executor.h"
#include "jobs/records.h"
#include "jobs/scheduler.h"

namespace lumbra::engine {

// The answers the executor steps need; an absent one switches its step off.
struct ExecutorOptions {
  std::function<core::Result<std::string>(const core::Context&, std::string_view model)> ModelPath;
  std::function<std::map<std::string, std::string>(const core::Context&, std::string_view model)>
      AuxPaths;
  std::shared_ptr<core::LicenceService> Licences;

  // Applies the steps to raw params, sends the call through sup and turns
  // any failure into a job error.
  core::Result<std::string> Call(const core::Context& ctx, Supervisor* sup, Role role,
                                 std::string_view method, std::string_view job_id,
                                 const jobs::ProgressFunc& progress, const NoteFunc& note,
                                 std::string params) const;
};

// Any failure of an engine call as the job error a caller sees: an engine
// error keeps its code (retryable for "oom", "busy", "memory_pressure"), an
// engine "cancelled" or any failure after ctx ended gives ctx's error, a
// worker that ended "interrupted" (retryable), no engine
// "engine_unavailable" (retryable), anything else "internal".
core::Error JobError(const core::Context& ctx, const core::Error& err);

// Registers the "models.load" job kind with the scheduler.
void RegisterExecutors(jobs::Scheduler& sched, Supervisor* sup, ExecutorOptions opts = {});

// The deadline of a call of method with params (raw JSON): the catalogue's.
Duration DefaultJobTimeout(std::string_view method, std::string_view params);

// One call outside the job machinery: no job id, no executor steps; the
// failure as JobError gives it. params and the result are raw JSON.
core::Result<std::string> CallDirect(const core::Context& ctx, Supervisor* sup,
                                     std::string_view method, std::string_view params);

// What each operation takes beside its params: the job id the engine runs
// the work under ("" makes one) and the progress callback (may be absent).
struct Call {
  std::string ID;
  jobs::ProgressFunc Progress;
};

struct Client {
  Supervisor* Sup = nullptr;
  ExecutorOptions Opts;

  core::Result<protocol::EmbedResult> EmbedText(const core::Context&, const Call&,
                                                const protocol::EmbedTextParams&) const;
  core::Result<protocol::EmbedResult> EmbedMedia(const core::Context&, const Call&,
                                                 const protocol::EmbedMediaParams&) const;
  core::Result<protocol::TranscribeResult> Transcribe(const core::Context&, const Call&,
                                                      const protocol::TranscribeParams&) const;
  core::Result<protocol::AlignResult> Align(const core::Context&, const Call&,
                                            const protocol::AlignParams&) const;
  core::Result<protocol::VLMDescribeResult> Describe(const core::Context&, const Call&,
                                                     const protocol::VLMDescribeParams&) const;
  core::Result<protocol::LLMGenerateResult> Generate(
      const core::Context&, const Call&, const protocol::LLMGenerateParams&,
      std::function<void(std::string_view)> token) const;
  core::Result<protocol::WindowsResult> Windows(const core::Context&, const Call&,
                                                const protocol::WindowsParams&) const;
  core::Result<protocol::OCRResult> OCR(const core::Context&, const Call&,
                                        const protocol::OCRParams&) const;
  core::Result<protocol::AnalyzeResult> Analyze(const core::Context&, const Call&,
                                                const protocol::AnalyzeParams&) const;
  core::Result<protocol::ForegroundResult> Foreground(const core::Context&, const Call&,
                                                      const protocol::ForegroundParams&) const;
  core::Result<protocol::DocTextResult> DocText(const core::Context&, const Call&,
                                                const protocol::DocTextParams&) const;
  core::Result<protocol::DocOCRResult> DocOCR(const core::Context&, const Call&,
                                              const protocol::DocOCRParams&) const;
  core::Result<protocol::SpeechResult> Speech(const core::Context&, const Call&,
                                              const protocol::SpeechParams&) const;
};

// A fresh job id: "c-" and 16 lower-case hexadecimal digits of 8 random
// bytes.
std::string NewCallID();

}  // namespace lumbra::engine

#endif  // LUMBRA_ENGINE_CLIENT_H_
