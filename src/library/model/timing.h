// The step timing of imports: when the environment variable KOV_IMPORT_TIMING
// is set (not empty) as the program starts, every named step of an ingest
// adds its duration here, so that a slow import can be taken apart. When it
// is not set, recording costs one flag test.
#ifndef LUMBRA_LIBRARY_MODEL_TIMING_H_
#define LUMBRA_LIBRARY_MODEL_TIMING_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace lumbra::library {

// What one step took over all its calls.
struct StepStats {
  int64_t Calls = 0;
  double Total = 0;  // seconds
  double Max = 0;    // seconds, the longest call

  bool operator==(const StepStats&) const = default;
};

class StepTiming {
 public:
  using Clock = std::chrono::steady_clock;

  // The process's timing, on when KOV_IMPORT_TIMING was set at its first use.
  static StepTiming& Default();

  explicit StepTiming(bool on) : on_(on) {}

  // Whether steps are recorded.
  bool On() const { return on_; }
  // Adds one call of the step that began at start and ends now.
  void Since(std::string_view name, Clock::time_point start);
  // Adds one call of the step that took d.
  void Add(std::string_view name, Clock::duration d);
  // The steps recorded so far, by name.
  std::map<std::string, StepStats> Steps() const;

 private:
  const bool on_;
  mutable std::mutex mu_;
  std::map<std::string, StepStats, std::less<>> steps_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_TIMING_H_
