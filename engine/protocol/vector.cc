#include "engine/protocol/vector.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace lumbra::engine::protocol {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeReverse() {
  std::array<int8_t, 256> r{};
  for (auto& x : r) x = -1;
  for (int i = 0; i < 64; ++i) r[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return r;
}
constexpr std::array<int8_t, 256> kReverse = MakeReverse();

static_assert(std::endian::native == std::endian::little,
              "vectors are copied as little-endian bytes");

void EncodeInto(const unsigned char* p, size_t n, char* out) {
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  if (size_t rest = n - i; rest > 0) {
    uint32_t v = uint32_t{p[i]} << 16;
    if (rest == 2) v |= uint32_t{p[i + 1]} << 8;
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *out++ = '=';
  }
}

// Decodes text into out (sized to the decoded length); false on a fault.
bool DecodeInto(std::string_view text, unsigned char* out) {
  size_t n = text.size();
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < n; i += 4) {
    bool last = i + 4 == n;
    int a = kReverse[t[i]], b = kReverse[t[i + 1]];
    int c = kReverse[t[i + 2]], d = kReverse[t[i + 3]];
    if (a < 0 || b < 0) return false;
    if (last && t[i + 3] == '=') {
      if (t[i + 2] == '=') {
        *out++ = static_cast<unsigned char>((a << 2) | (b >> 4));
        return true;
      }
      if (c < 0) return false;
      *out++ = static_cast<unsigned char>((a << 2) | (b >> 4));
      *out++ = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
      return true;
    }
    if (c < 0 || d < 0) return false;
    uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    *out++ = static_cast<unsigned char>(v >> 16);
    *out++ = static_cast<unsigned char>(v >> 8);
    *out++ = static_cast<unsigned char>(v);
  }
  return true;
}

// The decoded length of text, or nothing when its shape is wrong.
std::optional<size_t> DecodedSize(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t n = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --n;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --n;
  return n;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  EncodeInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
  return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  auto n = DecodedSize(text);
  if (!n) return std::nullopt;
  std::string out(*n, '\0');
  if (!DecodeInto(text, reinterpret_cast<unsigned char*>(out.data()))) return std::nullopt;
  return out;
}

std::string Vector::Base64() const {
  size_t n = values_.size() * sizeof(float);
  std::string out((n + 2) / 3 * 4, '\0');
  EncodeInto(reinterpret_cast<const unsigned char*>(values_.data()), n, out.data());
  return out;
}

std::optional<Vector> Vector::FromBase64(std::string_view text) {
  auto n = DecodedSize(text);
  if (!n || *n % sizeof(float) != 0) return std::nullopt;
  std::vector<float> values(*n / sizeof(float));
  if (!DecodeInto(text, reinterpret_cast<unsigned char*>(values.data()))) return std::nullopt;
  return Vector(std::move(values));
}

}  // namespace lumbra::engine::protocol
