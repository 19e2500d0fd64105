#include "jobs/records.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "jobs/params.h"

namespace lumbra::jobs {

bool Terminal(std::string_view state) {
  return state == kSucceeded || state == kFailed || state == kCancelled;
}

bool Live(std::string_view state) {
  return state == kWaiting || state == kQueued || state == kRunning || state == kInterrupted;
}

bool Active(std::string_view state) {
  return state == kWaiting || state == kQueued || state == kRunning;
}

int DefaultSlots(std::string_view lane) {
  struct Slots {
    std::string_view lane;
    int slots;
  };
  static constexpr Slots kTable[] = {
      {kLaneIO, 4}, {kLaneThumb, 4}, {kLaneMedia, 2},
      {kLaneGPU, 1}, {kLaneNet, 3}, {kLaneTool, 2},
  };
  for (const auto& row : kTable) {
    if (row.lane == lane) return row.slots;
  }
  return 1;
}

core::Error Error::AsError() const {
  return core::Error(Message, Code).WithDetails(*this);
}

Progress Downloaded(int64_t done, int64_t total) {
  Progress p;
  p.Stage = "downloading";
  p.Bytes = done;
  p.TotalBytes = total;
  p.Fraction = -1;
  if (total > 0) {
    p.Fraction = static_cast<double>(done) / static_cast<double>(total);
    if (p.Fraction > 1) p.Fraction = 1;
  }
  return p;
}

Error InvalidParams(std::string_view detail, const Job& job) {
  Error e;
  e.Code = "invalid_params";
  e.Message = job.Kind + ": bad params: " + std::string(detail);
  return e;
}

std::string EncodeProgress(const Progress& p) {
  core::Json obj = core::Json::object();
  core::PutOmitEmpty(obj, "stage", p.Stage);
  obj["fraction"] = p.Fraction;
  core::PutOmitEmpty(obj, "message", p.Message);
  core::PutOmitEmpty(obj, "audioSeconds", p.AudioSeconds);
  core::PutOmitEmpty(obj, "bytes", p.Bytes);
  core::PutOmitEmpty(obj, "totalBytes", p.TotalBytes);
  return core::EncodeJSON(obj);
}

core::Result<Progress> DecodeProgress(std::string_view text) {
  auto value = core::ParseJSON(text);
  if (!value) return core::Fail(core::Wrap(value.error(), "progress"));
  if (!value->is_object()) return core::Fail("progress: not an object");
  Progress p;
  for (auto r : {ReadField(*value, "stage", p.Stage), ReadField(*value, "fraction", p.Fraction),
                 ReadField(*value, "message", p.Message),
                 ReadField(*value, "audioSeconds", p.AudioSeconds),
                 ReadField(*value, "bytes", p.Bytes), ReadField(*value, "totalBytes", p.TotalBytes)}) {
    if (!r) return core::Fail(core::Wrap(r.error(), "progress"));
  }
  return p;
}

core::Result<std::string> EncodeError(const Error& e) {
  core::Json obj = core::Json::object();
  obj["code"] = e.Code;
  obj["message"] = e.Message;
  if (!e.Data.empty()) {
    auto data = core::ParseJSON(e.Data);
    if (!data) return core::Fail(core::Wrap(data.error(), "job error data"));
    obj["data"] = std::move(*data);
  }
  if (e.Retryable) obj["retryable"] = true;
  return core::EncodeJSON(obj);
}

core::Result<Error> DecodeError(std::string_view text) {
  auto value = core::ParseJSON(text);
  if (!value) return core::Fail(core::Wrap(value.error(), "job error"));
  if (!value->is_object()) return core::Fail("job error: not an object");
  Error e;
  for (auto r : {ReadField(*value, "code", e.Code), ReadField(*value, "message", e.Message),
                 ReadRawField(*value, "data", e.Data), ReadField(*value, "retryable", e.Retryable)}) {
    if (!r) return core::Fail(core::Wrap(r.error(), "job error"));
  }
  return e;
}

}  // namespace lumbra::jobs
