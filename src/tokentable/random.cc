#include "tokentable/random.h"

#include <array>

#include <openssl/rand.h>

namespace lumbra::tokentable {

bool SystemRandom(std::span<uint8_t> out) {
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::optional<std::string> DrawToken(const RandomSource& source) {
  std::array<uint8_t, kTokenBytes> bytes{};
  if (!source(bytes)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * kTokenBytes);
  for (uint8_t b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0x0f]);
  }
  return token;
}

}  // namespace lumbra::tokentable
