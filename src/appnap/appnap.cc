#include "appnap/appnap.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace lumbra::appnap {
namespace {

// The process's one activity: its holders and the reason it began with.
struct Activity {
  std::mutex mu;
  int count = 0;
  std::string reason;
};

Activity& State() {
  static Activity* a = new Activity();  // lives until the process ends
  return *a;
}

// Linux has no process nap to prevent: beginning and ending the activity
// only keep its reason.
void Begin(Activity& a, std::string_view reason) { a.reason = reason; }
void End(Activity& a) { a.reason.clear(); }

}  // namespace

Release Hold(std::string_view reason) {
  Activity& a = State();
  {
    std::lock_guard lock(a.mu);
    if (a.count == 0) Begin(a, reason);
    ++a.count;
  }
  auto released = std::make_shared<std::atomic<bool>>(false);
  return [released] {
    if (released->exchange(true)) return;
    Activity& a = State();
    std::lock_guard lock(a.mu);
    if (--a.count == 0) End(a);
  };
}

int Holders() {
  Activity& a = State();
  std::lock_guard lock(a.mu);
  return a.count;
}

std::string Reason() {
  Activity& a = State();
  std::lock_guard lock(a.mu);
  return a.reason;
}

}  // namespace lumbra::appnap
