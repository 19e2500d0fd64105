// The canned data of the stand-in engine: per method, the answers it gives
// in turn, and what it does at start. The turns and starts are counted in a
// state file beside the data, so they go on across restarts.
//
// The data is one JSON object:
//   {"start": [<start>...],          one per start in turn, the last repeating
//    "hello": {"role": "media", "protocol": 3},   changes to the hello result
//    "methods": {"<method>": [<answer>...]}}      in turn, the last repeating
// <start>: {"exit": N, "stderr": ["line", ...], "stderrBytes": N}
// <answer> (every key optional):
//   "result": {...}  or  "error": {"code": ..., "message": ..., "data": ...}
//   "resultBytes": N   the result padded with a member "pad" to N bytes
//   "delay": seconds   before answering, cut short by a cancellation
//   "cancel": "wait"   run until "job.cancel" comes, then answer cancelled
//   "cancel": "ignore" run until "job.cancel" comes, take it, then run on for
//                      the delay and answer as canned
//   "notes": [{"method": ..., "params": {...}}]  sent first; a params member
//            holding "$id" gets the request's id
//   "stderr": ["line", ...], "stderrBytes": N    written to standard error
//   "exit": N          exit with status N instead of answering
//   "watchdog": {"path": ..., "reason": ..., "limit": N}  answer "watchdog"
//            and exit with status 75
//   "twice": true      send the answer two times
//   "rawBytes": N      answer with a raw line of N bytes that begins with the
//                      request's id (over the protocol's limit when N is)
#ifndef LUMBRA_ENGINE_STANDIN_CANNED_H_
#define LUMBRA_ENGINE_STANDIN_CANNED_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace lumbra::engine::standin {

// What to do at one start.
struct StartPlan {
  std::optional<int> exit;
  std::vector<std::string> stderr_lines;
};

class Canned {
 public:
  // No data: every method answers its built-in or zero record.
  Canned();
  ~Canned();
  Canned(const Canned&) = delete;
  Canned& operator=(const Canned&) = delete;

  // Reads the data at path; its state file is path + ".state".
  static core::Result<std::unique_ptr<Canned>> Load(const std::string& path);

  // Counts this start and gives its plan.
  StartPlan Start();
  // The changes to the hello result (an object, or null).
  const core::Json& Hello() const;
  // The next answer for method, counted; nothing when the data has none.
  std::optional<core::Json> Next(std::string_view method);

 private:
  void Save();

  std::unique_ptr<core::Json> data_;
  std::string state_path_;
  std::mutex mu_;
  int64_t starts_ = 0;
  std::map<std::string, int64_t, std::less<>> turns_;
};

}  // namespace lumbra::engine::standin

#endif  // LUMBRA_ENGINE_STANDIN_CANNED_H_
