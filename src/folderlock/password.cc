#include "folderlock/password.h"

#include <locale.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <clocale>
#include <cwctype>
#include <optional>
#include <vector>

#include "core/format.h"
#include "core/utf8.h"
#include "folderlock/scrypt.h"

namespace lumbra::folderlock {

const core::Error ErrPasswordTooShort =
    core::Error::Sentinel("folderlock: password too short");
const core::Error ErrHintTooLong =
    core::Error::Sentinel("folderlock: hint too long");
const core::Error ErrHintHasPassword =
    core::Error::Sentinel("folderlock: the hint contains the password");
const core::Error ErrMalformedHash =
    core::Error::Sentinel("folderlock: malformed hash");

namespace {

// The parameters of every new hash.
constexpr int kLog2N = 15;
constexpr int kR = 8;
constexpr int kP = 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;

// The bounds a stored hash must keep, so that one from elsewhere cannot ask
// for more than 256 MiB.
constexpr int kMaxLog2N = 20;
constexpr int kMaxR = 32;
constexpr int kMaxP = 4;
constexpr uint64_t kMaxMemory = uint64_t(256) << 20;

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Standard base64 without padding.
std::string encode64(std::string_view in) {
  std::string out;
  out.reserve((in.size() * 4 + 2) / 3);
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  return out;
}

// Reads standard base64 without padding; none for any other character or a
// length no encoding gives.
std::optional<std::string> decode64(std::string_view in) {
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else {
      return std::nullopt;
    }
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// A whole number above 0 written in plain digits, or none.
std::optional<int> positive(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v <= 0) {
    return std::nullopt;
  }
  return v;
}

// The text in lower case, code point by code point, by the Unicode simple
// case mapping of the C library's UTF-8 locale (ASCII only without one).
std::u32string lower(std::string_view s) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  std::u32string out;
  while (!s.empty()) {
    size_t len = 0;
    char32_t r = core::DecodeRune(s, &len);
    s.remove_prefix(len);
    if (utf8 != nullptr) {
      r = static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), utf8));
    } else if (r >= 'A' && r <= 'Z') {
      r += 'a' - 'A';
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace

core::Result<void> CheckNew(std::string_view password, std::string_view hint) {
  if (core::RuneCount(password) < kMinPassword) {
    return core::Fail(ErrPasswordTooShort);
  }
  if (core::RuneCount(hint) > kMaxHint) return core::Fail(ErrHintTooLong);
  if (!hint.empty() &&
      lower(hint).find(lower(password)) != std::u32string::npos) {
    return core::Fail(ErrHintHasPassword);
  }
  return {};
}

core::Result<std::string> Hash(std::string_view password) {
  return HashFrom(password, [](std::span<uint8_t> out) {
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
  });
}

core::Result<std::string> HashFrom(std::string_view password,
                                   const RandomSource& random) {
  std::array<uint8_t, kSaltBytes> salt{};
  if (!random || !random(salt)) {
    return core::Fail("folderlock: no random salt");
  }
  std::string_view salt_text(reinterpret_cast<const char*>(salt.data()),
                             salt.size());
  auto key = Scrypt(password, salt_text, kLog2N, kR, kP, kKeyBytes);
  if (!key) return core::Fail(key.error());
  return core::Sprintf("%s$%d$%d$%d$%s$%s", "scrypt", kLog2N, kR, kP,
                       encode64(salt_text), encode64(*key));
}

core::Result<bool> Verify(std::string_view stored, std::string_view password) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t dollar = stored.find('$', start);
    fields.push_back(stored.substr(start, dollar - start));
    if (dollar == std::string_view::npos) break;
    start = dollar + 1;
  }
  if (fields.size() != 6 || fields[0] != "scrypt") {
    return core::Fail(ErrMalformedHash);
  }
  auto log2_n = positive(fields[1]);
  auto r = positive(fields[2]);
  auto p = positive(fields[3]);
  if (!log2_n || !r || !p || *log2_n > kMaxLog2N || *r > kMaxR || *p > kMaxP ||
      128 * uint64_t(*r) * (uint64_t(1) << *log2_n) > kMaxMemory) {
    return core::Fail(ErrMalformedHash);
  }
  auto salt = decode64(fields[4]);
  auto key = decode64(fields[5]);
  if (!salt || !key || salt->size() < 8 || salt->size() > 64 ||
      key->size() < 16 || key->size() > 64) {
    return core::Fail(ErrMalformedHash);
  }
  auto got = Scrypt(password, *salt, *log2_n, *r, *p, key->size());
  if (!got) return core::Fail(ErrMalformedHash);
  return CRYPTO_memcmp(got->data(), key->data(), key->size()) == 0;
}

}  // namespace lumbra::folderlock
