// Folder passwords: the checks of a new password and its hint, and the
// salted scrypt hash that is all a library keeps of a password. A password is
// never logged, never put into an error text and never stored.
//
// The stored form is six fields joined by "$": "scrypt", log2 N, r, p, the
// salt and the derived key, both in standard base64 without padding. New
// hashes use N = 2^15, r = 8, p = 1, a 16-byte salt and a 32-byte key, so
// they are 80 characters long and start "scrypt$15$8$1$".
#ifndef LUMBRA_FOLDERLOCK_PASSWORD_H_
#define LUMBRA_FOLDERLOCK_PASSWORD_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::folderlock {

extern const core::Error
    ErrPasswordTooShort;                  // "folderlock: password too short"
extern const core::Error ErrHintTooLong;  // "folderlock: hint too long"
// "folderlock: the hint contains the password"
extern const core::Error ErrHintHasPassword;
extern const core::Error ErrMalformedHash;  // "folderlock: malformed hash"

// The fewest characters (code points) of a new password, and the most of a
// hint.
inline constexpr size_t kMinPassword = 4;
inline constexpr size_t kMaxHint = 200;

// Checks a new password and its hint: ErrPasswordTooShort below four
// characters, ErrHintTooLong past 200, ErrHintHasPassword when the hint's
// lower-case form contains the password's; none when both are fine.
core::Result<void> CheckNew(std::string_view password, std::string_view hint);

// Fills the span with cryptographically random bytes; false when it cannot.
using RandomSource = std::function<bool(std::span<uint8_t>)>;

// The stored form of the password's hash with a fresh random salt. Fails
// only when the random source does ("folderlock: no random salt"), or the
// derivation cannot run; never with a weaker salt.
core::Result<std::string> Hash(std::string_view password);
// Hash with the salt drawn from `random` (tests stand a failing one in).
core::Result<std::string> HashFrom(std::string_view password,
                                   const RandomSource& random);

// Whether the password matches the stored hash. A stored text that is not
// six fields "scrypt$<log2 N>$<r>$<p>$<salt>$<key>" with positive numbers,
// log2 N at most 20, r at most 32, p at most 4, 128·r·N at most 256 MiB, a
// salt of 8 to 64 bytes and a key of 16 to 64 bytes gives false with
// ErrMalformedHash. The keys are compared in constant time.
core::Result<bool> Verify(std::string_view stored, std::string_view password);

}  // namespace lumbra::folderlock

#endif  // LUMBRA_FOLDERLOCK_PASSWORD_H_
