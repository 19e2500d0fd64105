#include "library/model/timing.h"

#include <cstdlib>

namespace lumbra::library {

StepTiming& StepTiming::Default() {
  // Read once: the switch is the environment the program started with, in
  // every build (it only measures, it changes nothing).
  static StepTiming timing([] {
    const char* v = std::getenv("KOV_IMPORT_TIMING");
    return v != nullptr && *v != '\0';
  }());
  return timing;
}

void StepTiming::Since(std::string_view name, Clock::time_point start) {
  if (!on_) return;
  Add(name, Clock::now() - start);
}

void StepTiming::Add(std::string_view name, Clock::duration d) {
  if (!on_) return;
  double secs = std::chrono::duration<double>(d).count();
  std::lock_guard lock(mu_);
  auto it = steps_.find(name);
  if (it == steps_.end())
    it = steps_.emplace(std::string(name), StepStats{}).first;
  it->second.Calls++;
  it->second.Total += secs;
  if (secs > it->second.Max) it->second.Max = secs;
}

std::map<std::string, StepStats> StepTiming::Steps() const {
  std::lock_guard lock(mu_);
  return {steps_.begin(), steps_.end()};
}

}  // namespace lumbra::library
