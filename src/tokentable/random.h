// The random tokens that stand for keys in URLs.
#ifndef LUMBRA_TOKENTABLE_RANDOM_H_
#define LUMBRA_TOKENTABLE_RANDOM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace lumbra::tokentable {

// Fills the buffer with random bytes; false when the source failed.
using RandomSource = std::function<bool(std::span<uint8_t> out)>;

// The system's cryptographic random source.
bool SystemRandom(std::span<uint8_t> out);

// The number of random bytes in a token; a token is twice as many lower-case
// hexadecimal digits.
inline constexpr size_t kTokenBytes = 12;

// A token of kTokenBytes bytes drawn from source, as 24 lower-case
// hexadecimal digits; nullopt when the source failed.
std::optional<std::string> DrawToken(const RandomSource& source);

}  // namespace lumbra::tokentable

#endif  // LUMBRA_TOKENTABLE_RANDOM_H_
