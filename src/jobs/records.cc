#include "jobs/records.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/json_record.h"
#include "core/record_reader.h"
#include "core/record_writer.h"
#include "jobs/params.h"

namespace lumbra::jobs {

using core::Omit;

// The field lists of the records written as JSON. They stand in the package's
// own namespace (not an unnamed one), where the codec's calls find them.
template <typename V, core::RecordOf<Progress> R>
void VisitFields(V& v, R& r) {
  v.Field("stage", r.Stage, Omit::kEmpty);
  v.Field("fraction", r.Fraction);
  v.Field("message", r.Message, Omit::kEmpty);
  v.Field("audioSeconds", r.AudioSeconds, Omit::kEmpty);
  v.Field("bytes", r.Bytes, Omit::kEmpty);
  v.Field("totalBytes", r.TotalBytes, Omit::kEmpty);
}

template <typename V, core::RecordOf<Error> R>
void VisitFields(V& v, R& r) {
  v.Field("code", r.Code);
  v.Field("message", r.Message);
  v.Raw("data", r.Data, Omit::kAbsent);
  v.Field("retryable", r.Retryable, Omit::kEmpty);
}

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

Error JobError(std::string_view code, std::string message, bool retryable) {
  Error e;
  e.Code = std::string(code);
  e.Message = std::move(message);
  e.Retryable = retryable;
  return e;
}

Error InvalidParams(std::string_view detail, const Job& job) {
  return JobError("invalid_params", job.Kind + ": bad params: " + std::string(detail));
}

namespace {

std::string WriteProgress(const Progress& p) {
  core::Json obj;
  // A progress record has no JSON text inside: writing it cannot fail.
  (void)core::WriteRecord(p, obj, internal::kFieldRules);
  return core::EncodeJSON(obj);
}

// The progress of every job that has not told one yet (queued, just started).
Progress NoFraction() {
  Progress p;
  p.Fraction = -1;
  return p;
}

}  // namespace

std::string EncodeProgress(const Progress& p) {
  // Written for nearly every save of a job: its text is made once.
  static const Progress kNoFraction = NoFraction();
  static const std::string kNoFractionText = WriteProgress(kNoFraction);
  if (p == kNoFraction) return kNoFractionText;
  return WriteProgress(p);
}

core::Result<Progress> DecodeProgress(std::string_view text) {
  auto value = core::ParseJSON(text);
  if (!value) return core::Fail(core::Wrap(value.error(), "progress"));
  if (!value->is_object()) return core::Fail("progress: not an object");
  Progress p;
  auto r = core::ReadRecord(*value, p, internal::kFieldRules);
  if (!r) return core::Fail(core::Wrap(r.error(), "progress"));
  return p;
}

core::Result<std::string> EncodeError(const Error& e) {
  core::Json obj;
  auto r = core::WriteRecord(e, obj, internal::kFieldRules);
  if (!r) return core::Fail(core::Wrap(r.error(), "job error"));
  return core::EncodeJSON(obj);
}

core::Result<Error> DecodeError(std::string_view text) {
  auto value = core::ParseJSON(text);
  if (!value) return core::Fail(core::Wrap(value.error(), "job error"));
  if (!value->is_object()) return core::Fail("job error: not an object");
  Error e;
  auto r = core::ReadRecord(*value, e, internal::kFieldRules);
  if (!r) return core::Fail(core::Wrap(r.error(), "job error"));
  return e;
}

}  // namespace lumbra::jobs
