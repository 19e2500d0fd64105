// The throttle of wrong passwords: per key (a folder id), a count of wrong
// tries and a time before which no try is taken. Two wrong tries cost
// nothing; the third sets a wait of one second, each further one doubles it,
// up to five minutes. It lives in memory only.
#ifndef LUMBRA_FOLDERLOCK_THROTTLE_H_
#define LUMBRA_FOLDERLOCK_THROTTLE_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/timeutil.h"

namespace lumbra::folderlock {

// How long a key still has to wait.
using Duration = core::Time::duration;

// The longest wait after a wrong try.
inline constexpr Duration kMaxWait = std::chrono::seconds(300);

class Throttle {
 public:
  // The clock; empty: the system clock. Set before the first use.
  std::function<core::Time()> Now;

  // The time still to wait before the key's next try; zero when none.
  Duration Wait(std::string_view key) const;
  // The wrong tries counted for the key (0 for an unknown key).
  int Fails(std::string_view key) const;
  // Counts one wrong try and returns the wait it sets: zero for the first
  // two, then 1 s doubled for each try past the third, at most kMaxWait.
  Duration Fail(std::string_view key);
  // Forgets the key: its count and its wait.
  void Clear(std::string_view key);

 private:
  struct Tries {
    int fails = 0;
    core::Time until{};  // no try is taken before it
  };

  core::Time now() const;

  mutable std::mutex mu_;  // guards tries_
  std::map<std::string, Tries, std::less<>> tries_;
};

}  // namespace lumbra::folderlock

#endif  // LUMBRA_FOLDERLOCK_THROTTLE_H_
