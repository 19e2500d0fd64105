#include "core/id.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <openssl/rand.h>

namespace lumbra::core {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct Maker {
  std::mutex mu;
  int64_t last_ms = 0;
  std::array<uint8_t, 16> last{};
  bool made = false;
};

Maker& TheMaker() {
  static Maker maker;
  return maker;
}

std::string Encode(const std::array<uint8_t, 16>& b) {
  std::string out(26, '0');
  // Walk the 128 bits from the least significant end, five at a time.
  unsigned __int128 v = 0;
  for (uint8_t byte : b) v = (v << 8) | byte;
  for (int i = 25; i >= 0; --i) {
    out[i] = kAlphabet[static_cast<int>(v & 31)];
    v >>= 5;
  }
  return out;
}

}  // namespace

std::string NewID(std::chrono::system_clock::time_point now) {
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   now.time_since_epoch())
                   .count();
  Maker& m = TheMaker();
  std::array<uint8_t, 16> bytes;
  {
    std::lock_guard lock(m.mu);
    if (m.made && m.last_ms == ms) {
      for (int i = 15; i >= 6; --i) {
        if (++m.last[i] != 0) break;
      }
    } else {
      uint64_t t = static_cast<uint64_t>(ms);
      for (int i = 5; i >= 0; --i) {
        m.last[i] = static_cast<uint8_t>(t & 0xff);
        t >>= 8;
      }
      if (RAND_bytes(m.last.data() + 6, 10) != 1) {
        std::fputs("fatal: the random source failed\n", stderr);
        std::abort();
      }
      m.last[6] &= 0x7f;
      m.last_ms = ms;
      m.made = true;
    }
    bytes = m.last;
  }
  return Encode(bytes);
}

std::string NewID() { return NewID(std::chrono::system_clock::now()); }

}  // namespace lumbra::core
