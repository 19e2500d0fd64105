// The one-time codes that a browser's pairing must carry. The first pairing
// request of an install id gets a six-digit code shown to the user only;
// the request that brings it back gets the token. One code per install id,
// valid five minutes, three wrong tries end it. Only the code's digest is
// kept, in memory.
#ifndef LUMBRA_API_PAIR_CODES_H_
#define LUMBRA_API_PAIR_CODES_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/timeutil.h"

namespace lumbra::api {

class PairCodes {
 public:
  static constexpr std::chrono::minutes kValid{5};
  static constexpr int kTries = 3;

  // A new code for the install id, replacing any earlier one; valid until
  // the returned time.
  std::pair<std::string, core::Time> Issue(std::string_view id, core::Time now);

  // Whether code is the install id's valid code. A right code is used up; a
  // wrong one counts a try, and the third ends the code.
  bool Redeem(std::string_view id, std::string_view code, core::Time now);

 private:
  struct Pending {
    std::string digest;
    core::Time expires{};
    int wrong = 0;
  };
  std::mutex mu_;
  std::map<std::string, Pending, std::less<>> pending_;
};

}  // namespace lumbra::api

#endif  // LUMBRA_API_PAIR_CODES_H_
