// The records of the job scheduler: what to run (Spec), a submitted job (Job),
// its progress and failure, the event of every change, and the vocabulary of
// lanes, priorities and states.
#ifndef LUMBRA_JOBS_RECORDS_H_
#define LUMBRA_JOBS_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bus.h"
#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::jobs {

// The name of a lane; each lane has a fixed number of slots.
using Lane = std::string;
// Among ready jobs of a lane the higher priority starts first (-10, 0, 10).
using Priority = int64_t;
// The state of a job.
using State = std::string;

inline constexpr std::string_view kWaiting = "waiting";
inline constexpr std::string_view kQueued = "queued";
inline constexpr std::string_view kRunning = "running";
inline constexpr std::string_view kSucceeded = "succeeded";
inline constexpr std::string_view kFailed = "failed";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kInterrupted = "interrupted";

inline constexpr std::string_view kLaneIO = "io";
inline constexpr std::string_view kLaneThumb = "thumb";
inline constexpr std::string_view kLaneMedia = "media";
inline constexpr std::string_view kLaneGPU = "gpu";
inline constexpr std::string_view kLaneNet = "net";
inline constexpr std::string_view kLaneTool = "tool";

// True for "succeeded", "failed" and "cancelled"; "interrupted" is not final.
bool Terminal(std::string_view state);
// True for the live states "waiting", "queued", "running" and "interrupted".
bool Live(std::string_view state);
// True for the active states "waiting", "queued" and "running".
bool Active(std::string_view state);
// The default slots of a lane: io 4, thumb 4, media 2, gpu 1, net 3, tool 2,
// any other lane 1.
int DefaultSlots(std::string_view lane);

// What a running job reports.
struct Progress {
  std::string Stage;        // "stage", left out when empty
  double Fraction = 0;      // "fraction", always written; -1 is indefinite
  std::string Message;      // "message", left out when empty
  double AudioSeconds = 0;  // "audioSeconds", left out when zero
  int64_t Bytes = 0;        // "bytes", left out when zero
  int64_t TotalBytes = 0;   // "totalBytes", left out when zero

  bool operator==(const Progress&) const = default;
};

// A job's failure. An executor returns it (directly or wrapped inside another
// error, see AsError) to choose the code, the message and whether a retry is
// allowed.
struct Error {
  std::string Code;        // "code", a snake_case word
  std::string Message;     // "message", one sentence for the user
  std::string Data;        // "data", a JSON text; left out when empty
  bool Retryable = false;  // "retryable", left out when false

  // This failure as an error value: its text is Message, its code Code, and
  // the record itself is reachable through core::As<jobs::Error>.
  core::Error AsError() const;

  bool operator==(const Error&) const = default;
};

// What to run.
struct Spec {
  std::string Kind;            // "package.verb"; selects the executor
  jobs::Lane Lane;             // the lane whose slots the job uses
  jobs::Priority Priority = 0; // higher starts first
  std::string Params;          // the kind's parameter record as JSON; may be empty
  std::string Title;           // shown in activity lists; may be empty
  std::string Owner;           // "library:<id>", "model:<ref>", "app:<word>"
  std::vector<std::string> After;  // jobs that must have succeeded first
  int64_t MaxAttempts = 0;     // attempts per series; 0 or less counts as 1
  bool Idempotent = false;     // may start again after the program stopped
};

// One submitted job: its spec and its state.
struct Job : Spec {
  std::string ID;              // a 26-character ULID
  jobs::State State;
  int64_t Attempt = 0;         // starts so far, over the job's whole life
  jobs::Progress Progress;
  std::string Result;          // the executor's result as JSON; empty when none
  std::optional<jobs::Error> Err;  // the last failure
  core::Time Created{};        // the zero time means unset
  core::Time Started{};
  core::Time Finished{};
};

// The event of every change of a job: topic "job.updated".
struct Updated : core::Event {
  jobs::Job Job;      // a copy of the job at that moment
  std::string Chunk;  // a streamed piece of the result (JSON); usually empty
  std::string_view Topic() const override { return "job.updated"; }
};

// One node of a graph submission. The Spec's After may name keys of the same
// graph or ids of existing jobs.
struct Node {
  std::string Key;
  jobs::Spec Spec;
};

// The progress of a download: stage "downloading", the bytes done and in all,
// and done / total capped at 1 as the fraction (-1 when total is not above 0).
Progress Downloaded(int64_t done, int64_t total);

// The failure with that code and message, retryable or not.
Error JobError(std::string_view code, std::string message, bool retryable = false);

// The failure of parameters that do not decode: code "invalid_params" and the
// message "<kind>: bad params: <detail>".
Error InvalidParams(std::string_view detail, const Job& job);

// The JSON text of a progress record.
std::string EncodeProgress(const Progress& p);
// Reads a progress record from its JSON text (keys in any letter case).
core::Result<Progress> DecodeProgress(std::string_view text);
// The JSON text of a failure record; fails when Data is not JSON.
core::Result<std::string> EncodeError(const Error& e);
// Reads a failure record from its JSON text (keys in any letter case).
core::Result<Error> DecodeError(std::string_view text);

}  // namespace lumbra::jobs

#endif  // LUMBRA_JOBS_RECORDS_H_
