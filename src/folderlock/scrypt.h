// The scrypt key derivation of RFC 7914, through OpenSSL.
#ifndef LUMBRA_FOLDERLOCK_SCRYPT_H_
#define LUMBRA_FOLDERLOCK_SCRYPT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::folderlock {

// scrypt(password, salt, N = 2^log2_n, r, p) with `length` bytes of key.
// N must be at least 2, r and p at least 1. OpenSSL derives every set it
// accepts (with as much memory as the set needs); the sets it refuses by
// RFC 7914's advice that N stay below 2^(16·r) (r = 1 with N from 2^16) are
// derived by Romix below, which follows the RFC's algorithm to the letter,
// so that hashes made elsewhere with such sets still verify.
core::Result<std::string> Scrypt(std::string_view password,
                                 std::string_view salt, int log2_n, int r,
                                 int p, size_t length);

namespace internal {

// The RFC 7914 derivation written out: PBKDF2-HMAC-SHA-256 (OpenSSL) around
// scryptROMix over Salsa20/8. Used where OpenSSL refuses the set.
core::Result<std::string> Romix(std::string_view password,
                                std::string_view salt, int log2_n, int r, int p,
                                size_t length);

}  // namespace internal

}  // namespace lumbra::folderlock

#endif  // LUMBRA_FOLDERLOCK_SCRYPT_H_
