#include "folderlock/scrypt.h"

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

namespace lumbra::folderlock {

namespace {

constexpr int kWords = 16;  // one 64-byte Salsa20 block in 32-bit words

uint32_t rotl(uint32_t a, int b) { return (a << b) | (a >> (32 - b)); }

// The Salsa20/8 core of RFC 7914 section 3, in place.
void salsa208(uint32_t* b) {
  std::array<uint32_t, kWords> x;
  std::memcpy(x.data(), b, sizeof(x));
  for (int i = 8; i > 0; i -= 2) {
    x[4] ^= rotl(x[0] + x[12], 7);
    x[8] ^= rotl(x[4] + x[0], 9);
    x[12] ^= rotl(x[8] + x[4], 13);
    x[0] ^= rotl(x[12] + x[8], 18);
    x[9] ^= rotl(x[5] + x[1], 7);
    x[13] ^= rotl(x[9] + x[5], 9);
    x[1] ^= rotl(x[13] + x[9], 13);
    x[5] ^= rotl(x[1] + x[13], 18);
    x[14] ^= rotl(x[10] + x[6], 7);
    x[2] ^= rotl(x[14] + x[10], 9);
    x[6] ^= rotl(x[2] + x[14], 13);
    x[10] ^= rotl(x[6] + x[2], 18);
    x[3] ^= rotl(x[15] + x[11], 7);
    x[7] ^= rotl(x[3] + x[15], 9);
    x[11] ^= rotl(x[7] + x[3], 13);
    x[15] ^= rotl(x[11] + x[7], 18);
    x[1] ^= rotl(x[0] + x[3], 7);
    x[2] ^= rotl(x[1] + x[0], 9);
    x[3] ^= rotl(x[2] + x[1], 13);
    x[0] ^= rotl(x[3] + x[2], 18);
    x[6] ^= rotl(x[5] + x[4], 7);
    x[7] ^= rotl(x[6] + x[5], 9);
    x[4] ^= rotl(x[7] + x[6], 13);
    x[5] ^= rotl(x[4] + x[7], 18);
    x[11] ^= rotl(x[10] + x[9], 7);
    x[8] ^= rotl(x[11] + x[10], 9);
    x[9] ^= rotl(x[8] + x[11], 13);
    x[10] ^= rotl(x[9] + x[8], 18);
    x[12] ^= rotl(x[15] + x[14], 7);
    x[13] ^= rotl(x[12] + x[15], 9);
    x[14] ^= rotl(x[13] + x[12], 13);
    x[15] ^= rotl(x[14] + x[13], 18);
  }
  for (int i = 0; i < kWords; ++i) b[i] += x[i];
}

// scryptBlockMix (RFC 7914 section 4): `in` is 2r blocks; `out` gets
// Y0, Y2, ..., Y1, Y3, ...
void blockMix(const uint32_t* in, uint32_t* out, int r) {
  std::array<uint32_t, kWords> x;
  std::memcpy(x.data(), in + (2 * r - 1) * kWords, sizeof(x));
  for (int i = 0; i < 2 * r; ++i) {
    for (int k = 0; k < kWords; ++k) x[k] ^= in[i * kWords + k];
    salsa208(x.data());
    int to = (i % 2 == 0 ? i / 2 : r + i / 2) * kWords;
    std::memcpy(out + to, x.data(), sizeof(x));
  }
}

uint32_t loadLE(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}

void storeLE(unsigned char* p, uint32_t v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
  p[2] = (v >> 16) & 0xff;
  p[3] = v >> 24;
}

// scryptROMix (RFC 7914 section 5) on one 128·r-byte block, in place.
void roMix(unsigned char* block, int r, uint64_t n, std::vector<uint32_t>& v) {
  const size_t words = size_t(32) * r;
  std::vector<uint32_t> x(words), y(words);
  for (size_t i = 0; i < words; ++i) x[i] = loadLE(block + 4 * i);
  for (uint64_t i = 0; i < n; ++i) {
    std::memcpy(&v[i * words], x.data(), words * 4);
    blockMix(x.data(), y.data(), r);
    x.swap(y);
  }
  for (uint64_t i = 0; i < n; ++i) {
    // Integerify: the last 64-byte block read little-endian, modulo N; N is
    // a power of two below 2^31, so the block's first word suffices.
    uint64_t j = x[(2 * r - 1) * kWords] & (n - 1);
    for (size_t k = 0; k < words; ++k) x[k] ^= v[j * words + k];
    blockMix(x.data(), y.data(), r);
    x.swap(y);
  }
  for (size_t i = 0; i < words; ++i) storeLE(block + 4 * i, x[i]);
}

core::Result<std::string> pbkdf2(std::string_view password, const void* salt,
                                 size_t salt_len, size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        static_cast<const unsigned char*>(salt),
                        static_cast<int>(salt_len), 1, EVP_sha256(),
                        static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1) {
    return core::Fail("folderlock: key derivation failed");
  }
  return out;
}

bool validSet(int log2_n, int r, int p, size_t length) {
  return log2_n >= 1 && log2_n <= 30 && r >= 1 && p >= 1 && length >= 1 &&
         uint64_t(r) * uint64_t(p) < (uint64_t(1) << 30);
}

}  // namespace

namespace internal {

core::Result<std::string> Romix(std::string_view password,
                                std::string_view salt, int log2_n, int r, int p,
                                size_t length) {
  if (!validSet(log2_n, r, p, length)) {
    return core::Fail("folderlock: key derivation failed");
  }
  const size_t block = size_t(128) * r;
  auto b = pbkdf2(password, salt.data(), salt.size(), block * p);
  if (!b) return b;
  const uint64_t n = uint64_t(1) << log2_n;
  std::vector<uint32_t> v(n * 32 * r);
  for (int i = 0; i < p; ++i) {
    roMix(reinterpret_cast<unsigned char*>(b->data()) + i * block, r, n, v);
  }
  return pbkdf2(password, b->data(), b->size(), length);
}

}  // namespace internal

core::Result<std::string> Scrypt(std::string_view password,
                                 std::string_view salt, int log2_n, int r,
                                 int p, size_t length) {
  if (!validSet(log2_n, r, p, length)) {
    return core::Fail("folderlock: key derivation failed");
  }
  const uint64_t n = uint64_t(1) << log2_n;
  // RFC 7914 asks N < 2^(128·r/8); OpenSSL refuses the sets that break it.
  if (16 * r < 64 && n >= (uint64_t(1) << (16 * r))) {
    return internal::Romix(password, salt, log2_n, r, p, length);
  }
  // What OpenSSL takes: the 128·r·(N + 2) bytes of V and X and 128·r·p of
  // B, with room to spare; its own default of 32 MiB refuses N = 2^15 and
  // r = 8.
  const uint64_t maxmem = 128 * uint64_t(r) * (n + 2 + uint64_t(p)) + (1 << 20);
  std::string out(length, '\0');
  if (EVP_PBE_scrypt(password.data(), password.size(),
                     reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), n, uint64_t(r), uint64_t(p), maxmem,
                     reinterpret_cast<unsigned char*>(out.data()),
                     length) != 1) {
    return core::Fail("folderlock: key derivation failed");
  }
  return out;
}

}  // namespace lumbra::folderlock
