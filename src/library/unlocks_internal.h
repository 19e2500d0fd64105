// The folders unlocked while a library is open, and the throttle of wrong
// folder passwords: state of the open Library that is never written
// anywhere, so that after a restart every folder with a password is locked.
#ifndef LUMBRA_LIBRARY_UNLOCKS_INTERNAL_H_
#define LUMBRA_LIBRARY_UNLOCKS_INTERNAL_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"
#include "folderlock/throttle.h"

namespace lumbra::library {

// The set of unlocked folder ids and the throttle keyed by folder id. The
// set, the throttle and the check locks each keep their own short-held
// mutex; none is held while another is taken.
class UnlockState {
 public:
  // The throttle reads `now` (the library clock).
  explicit UnlockState(std::function<core::Time()> now);

  // Marks the folder unlocked (open) or locked; whether that changed
  // anything.
  bool set(std::string_view id, bool open);
  // Whether the folder is unlocked.
  bool isOpen(std::string_view id) const;
  // Locks every folder; the ids that were unlocked, sorted.
  std::vector<std::string> closeAll();
  // The unlocked ids, sorted.
  std::vector<std::string> list() const;
  // A copy of the unlocked ids; none when there is none.
  std::shared_ptr<const std::set<std::string, std::less<>>> snapshot() const;

  // The throttle of wrong tries, keyed by folder id.
  folderlock::Throttle& throttle() { return throttle_; }

  // Holds one folder's password checks: while a guard lives, other checks
  // of the same folder wait; those of other folders do not.
  class CheckGuard {
   public:
    CheckGuard(UnlockState& state, std::string id);
    CheckGuard(const CheckGuard&) = delete;
    CheckGuard& operator=(const CheckGuard&) = delete;
    ~CheckGuard();

   private:
    UnlockState& state_;
    std::string id_;
  };

 private:
  // The lock of one folder's checks and how many hold or wait for it; the
  // entry goes when the last one leaves.
  struct Gate {
    std::mutex mu;
    int users = 0;
  };

  mutable std::mutex mu_;  // guards open_ and gates_
  std::set<std::string, std::less<>> open_;
  std::map<std::string, std::unique_ptr<Gate>, std::less<>> gates_;
  folderlock::Throttle throttle_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UNLOCKS_INTERNAL_H_
