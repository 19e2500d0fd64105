#include "api/pair_codes.h"

#include <cstdint>
#include <cstring>

#include "api/tokens.h"

namespace lumbra::api {

namespace {

// Six decimal digits, uniform: 32-bit draws above the last whole multiple
// of a million are drawn again.
std::string NewCode() {
  constexpr uint32_t kRange = 1000000;
  constexpr uint32_t kCut = UINT32_MAX - UINT32_MAX % kRange;
  for (;;) {
    std::string raw = RandomBytes(4);
    uint32_t v = 0;
    std::memcpy(&v, raw.data(), 4);
    if (v >= kCut) continue;
    std::string out = std::to_string(v % kRange);
    return std::string(6 - out.size(), '0') + out;
  }
}

}  // namespace

std::pair<std::string, core::Time> PairCodes::Issue(std::string_view id,
                                                    core::Time now) {
  std::string code = NewCode();
  core::Time expires = now + kValid;
  std::lock_guard lock(mu_);
  std::erase_if(pending_, [&](const auto& e) { return e.second.expires <= now; });
  pending_[std::string(id)] = Pending{HashToken(code), expires, 0};
  return {code, expires};
}

bool PairCodes::Redeem(std::string_view id, std::string_view code,
                       core::Time now) {
  std::string digest = HashToken(code);
  std::lock_guard lock(mu_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  if (it->second.expires <= now) {
    pending_.erase(it);
    return false;
  }
  if (SecretsEqual(it->second.digest, digest)) {
    pending_.erase(it);
    return true;
  }
  if (++it->second.wrong >= kTries) pending_.erase(it);
  return false;
}

}  // namespace lumbra::api
