#include "engine/client.h"

#include <sys/random.h>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "engine/gate.h"
#include "engine/proto/records.h"

namespace lumbra::engine {

namespace {

core::Error AsJobError(std::string_view code, std::string message, std::string data = "",
                       bool retryable = false) {
  jobs::Error e = jobs::JobError(code, std::move(message), retryable);
  e.Data = std::move(data);
  return e.AsError();
}

std::string ModelData(std::string_view model) {
  core::Json j = core::Json::object();
  j["model"] = std::string(model);
  return core::EncodeJSON(j);
}

// The params object, or nothing when they are not one.
std::optional<core::Json> ParamsObject(std::string_view params) {
  auto j = core::ParseJSON(params);
  if (!j || !j->is_object()) return std::nullopt;
  return std::move(*j);
}

core::Result<std::string> Text(const core::Json& obj, std::string_view key) {
  const core::Json* v = core::FindKey(obj, key);
  if (v == nullptr || v->is_null()) return std::string();
  if (!v->is_string()) return core::Fail(core::Errorf("%s is not a string", key));
  return v->get<std::string>();
}

core::Result<void> CheckLicence(const core::Context& ctx, std::string_view params,
                                core::LicenceService& licences) {
  auto obj = ParamsObject(params);
  if (!obj) return {};
  auto model = Text(*obj, "model");
  if (!model || model->empty()) return {};
  auto r = licences.Check(ctx, *model);
  if (r) return {};
  if (r.error().Is(core::ErrLicenceNotAccepted)) {
    return core::Fail(AsJobError("licence_required", r.error().Message(), ModelData(*model)));
  }
  return core::Fail(AsJobError("internal", r.error().Message()));
}

core::Result<std::string> WithModelPath(const core::Context& ctx, std::string_view method,
                                        std::string params, const ExecutorOptions& o) {
  auto j = core::ParseJSON(params);
  if (!j || !j->is_object()) {
    return core::Fail(AsJobError(
        "bad_request", "params: " + (j ? std::string("not a JSON object") : j.error().Message())));
  }
  auto model = Text(*j, "model");
  auto path = Text(*j, "path");
  auto model_path = Text(*j, "modelPath");
  for (auto* r : {&model, &path, &model_path}) {
    if (!*r) return core::Fail(AsJobError("bad_request", "params: " + r->error().Message()));
  }
  if (model->empty() || !path->empty() || !model_path->empty()) return params;
  auto folder = o.ModelPath(ctx, *model);
  if (!folder) {
    if (folder.error().Is(core::ErrModelNotDownloaded)) {
      return core::Fail(
          AsJobError("model_not_downloaded", folder.error().Message(), ModelData(*model)));
    }
    return core::Fail(AsJobError("internal", folder.error().Message()));
  }
  (*j)[method == protocol::Method::modelsLoad ? "path" : "modelPath"] = *folder;
  return core::EncodeJSON(*j);
}

std::string WithAuxPaths(const core::Context& ctx, std::string params, const ExecutorOptions& o) {
  auto j = ParamsObject(params);
  if (!j) return params;
  auto model = Text(*j, "model");
  if (!model || model->empty() || j->contains("auxPaths")) return params;
  auto aux = o.AuxPaths(ctx, *model);
  if (aux.empty()) return params;
  core::Json m = core::Json::object();
  for (const auto& [k, v] : aux) m[k] = v;
  (*j)["auxPaths"] = std::move(m);
  return core::EncodeJSON(*j);
}

template <typename R>
core::Result<R> Do(const Client& c, const core::Context& ctx, const Call& call,
                   std::string_view method, const auto& params, NoteFunc note = nullptr) {
  auto raw = proto::Marshal(params);
  if (!raw) return core::Fail(AsJobError("bad_request", raw.error().Message()));
  std::string id = call.ID.empty() ? NewCallID() : call.ID;
  auto result = c.Opts.Call(ctx, c.Sup, proto::RoleOf(method), method, id, call.Progress, note,
                            std::move(*raw));
  if (!result) return core::Fail(result.error());
  auto out = proto::Unmarshal<R>(*result);
  if (!out) {
    return core::Fail(AsJobError("internal", std::string(method) + ": " + out.error().Message()));
  }
  return out;
}

}  // namespace

std::string NewCallID() {
  unsigned char bytes[8];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  std::string id = "c-";
  for (unsigned char b : bytes) id += core::Sprintf("%02x", b);
  return id;
}

core::Error JobError(const core::Context& ctx, const core::Error& err) {
  if (const proto::Error* e = proto::AsEngineError(err)) {
    if (e->code == protocol::Code::cancelled && ctx.Done()) return *ctx.Err();
    bool retry = e->code == "oom" || e->code == "busy" || e->code == "memory_pressure";
    return AsJobError(e->code, e->message, e->data, retry);
  }
  if (ctx.Done()) return *ctx.Err();
  if (err.As<jobs::Error>() != nullptr) return err;  // translated already
  if (err.Is(WorkerExited())) return AsJobError("interrupted", err.Message(), "", true);
  if (err.Is(core::ErrEngineUnavailable)) {
    return AsJobError("engine_unavailable", err.Message(), "", true);
  }
  return AsJobError("internal", err.Message());
}

core::Result<std::string> ExecutorOptions::Call(const core::Context& ctx, Supervisor* sup,
                                                Role role, std::string_view method,
                                                std::string_view job_id,
                                                const jobs::ProgressFunc& progress,
                                                const NoteFunc& note, std::string params) const {
  if (params.empty()) params = "{}";
  if (Licences) {
    if (auto r = CheckLicence(ctx, params, *Licences); !r) return core::Fail(r.error());
  }
  if (ModelPath) {
    auto p = WithModelPath(ctx, method, std::move(params), *this);
    if (!p) return core::Fail(p.error());
    params = std::move(*p);
  }
  if (AuxPaths) params = WithAuxPaths(ctx, std::move(params), *this);
  NoteFunc sorter = [progress, note](const proto::Message& m) {
    if (m.method == protocol::Method::jobProgress) {
      auto p = proto::Unmarshal<protocol::ProgressParams>(m.params);
      if (!p || !progress) return;
      jobs::Progress pr;
      pr.Stage = p->stage;
      pr.Fraction = p->fraction.value_or(-1);
      pr.Message = p->message.value_or("");
      pr.AudioSeconds = p->audioSeconds.value_or(0);
      progress(pr);
      return;
    }
    if (note) note(m);
  };
  auto r = sup->Call(ctx, role, job_id, method, params, sorter);
  if (!r) return core::Fail(JobError(ctx, r.error()));
  return r;
}

void RegisterExecutors(jobs::Scheduler& sched, Supervisor* sup, ExecutorOptions opts) {
  sched.Register(
      "models.load",
      std::make_shared<jobs::ExecutorFunc>(
          [sup, opts](const core::Context& ctx, const jobs::Job& job,
                      const jobs::ProgressFunc& progress,
                      const jobs::ChunkFunc&) -> core::Result<std::string> {
            core::Context c = PriorityOf(ctx).second ? ctx : WithPriority(ctx, job.Priority);
            return opts.Call(c, sup, proto::RoleOf(protocol::Method::modelsLoad),
                             protocol::Method::modelsLoad, job.ID, progress, nullptr, job.Params);
          }));
}

Duration DefaultJobTimeout(std::string_view method, std::string_view params) {
  return protocol::DefaultDeadline(method, params);
}

core::Result<std::string> CallDirect(const core::Context& ctx, Supervisor* sup,
                                     std::string_view method, std::string_view params) {
  auto r = sup->Call(ctx, proto::RoleOf(method), "", method, params, nullptr);
  if (!r) return core::Fail(JobError(ctx, r.error()));
  return r;
}

#define LUMBRA_ENGINE_OP(Name, method, P, R)                                              \
  core::Result<protocol::R> Client::Name(const core::Context& ctx, const Call& call,      \
                                         const protocol::P& params) const {               \
    return Do<protocol::R>(*this, ctx, call, method, params);                             \
  }
LUMBRA_ENGINE_OP(EmbedText, protocol::Method::embedText, EmbedTextParams, EmbedResult)
LUMBRA_ENGINE_OP(EmbedMedia, protocol::Method::embedMedia, EmbedMediaParams, EmbedResult)
LUMBRA_ENGINE_OP(Transcribe, protocol::Method::sttTranscribe, TranscribeParams, TranscribeResult)
LUMBRA_ENGINE_OP(Align, protocol::Method::sttAlign, AlignParams, AlignResult)
LUMBRA_ENGINE_OP(Describe, protocol::Method::vlmDescribe, VLMDescribeParams, VLMDescribeResult)
LUMBRA_ENGINE_OP(Windows, protocol::Method::mediaWindows, WindowsParams, WindowsResult)
LUMBRA_ENGINE_OP(OCR, protocol::Method::visionOCR, OCRParams, OCRResult)
LUMBRA_ENGINE_OP(Analyze, protocol::Method::visionAnalyze, AnalyzeParams, AnalyzeResult)
LUMBRA_ENGINE_OP(Foreground, protocol::Method::visionForeground, ForegroundParams,
                 ForegroundResult)
LUMBRA_ENGINE_OP(DocText, protocol::Method::docText, DocTextParams, DocTextResult)
LUMBRA_ENGINE_OP(DocOCR, protocol::Method::docOCR, DocOCRParams, DocOCRResult)
LUMBRA_ENGINE_OP(Speech, protocol::Method::mediaSpeech, SpeechParams, SpeechResult)
#undef LUMBRA_ENGINE_OP

core::Result<protocol::LLMGenerateResult> Client::Generate(
    const core::Context& ctx, const Call& call, const protocol::LLMGenerateParams& params,
    std::function<void(std::string_view)> token) const {
  NoteFunc note;
  if (token) {
    note = [token](const proto::Message& m) {
      if (m.method != protocol::Method::llmToken) return;
      auto t = proto::Unmarshal<protocol::LLMTokenParams>(m.params);
      if (t) token(t->text);
    };
  }
  return Do<protocol::LLMGenerateResult>(*this, ctx, call, protocol::Method::llmGenerate, params,
                                         note);
}

}  // namespace lumbra::engine
