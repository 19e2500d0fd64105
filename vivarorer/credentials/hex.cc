#include "vivarorer/credentials/hex.h"

#include "core/format.h"

namespace vivarorer::credentials {
namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

lumbra::core::Error InvalidByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) {
    return lumbra::core::Error(
        lumbra::core::Sprintf("invalid byte: U+%04X '%c'", byte, c));
  }
  return lumbra::core::Error("invalid byte: 0x" +
                             EncodeHex(std::string_view(&c, 1)));
}

}  // namespace

std::string EncodeHex(std::string_view data, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (char c : data) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0f]);
  }
  return out;
}

lumbra::core::Result<std::string> DecodeHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  // Like the tool's own reader, a bad digit is reported before an odd length
  // when it comes first.
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    const int hi = DigitValue(text[i]);
    if (hi < 0) return lumbra::core::Fail(InvalidByte(text[i]));
    const int lo = DigitValue(text[i + 1]);
    if (lo < 0) return lumbra::core::Fail(InvalidByte(text[i + 1]));
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  if (i < text.size()) {
    if (DigitValue(text[i]) < 0)
      return lumbra::core::Fail(InvalidByte(text[i]));
    return lumbra::core::Fail("odd length hex string");
  }
  return out;
}

}  // namespace vivarorer::credentials
