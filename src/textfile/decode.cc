#include "textfile/decode.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <memory>
#include <optional>

#include "core/utf8.h"

namespace lumbra::textfile {
namespace {

constexpr std::string_view kBOMUTF8 = "\xEF\xBB\xBF";
constexpr std::string_view kBOMUTF16LE = "\xFF\xFE";
constexpr std::string_view kBOMUTF16BE = "\xFE\xFF";

// A cut may split a UTF-8 character after its first 1 to 3 bytes.
constexpr size_t kMaxPartialUTF8 = 3;

// The offset of the first byte that does not begin a valid UTF-8 character,
// or npos when the bytes are valid UTF-8.
size_t FirstInvalid(std::string_view b) {
  for (size_t i = 0; i < b.size();) {
    size_t len;
    char32_t r = core::DecodeRune(b.substr(i), &len);
    if (r == core::kRuneError && len == 1) return i;
    i += len;
  }
  return std::string_view::npos;
}

// The length of the shortest prefix, 1 to 3 bytes shorter than b, that is
// valid UTF-8, or nullopt. `invalid` is FirstInvalid(b) (not npos).
std::optional<size_t> ValidAfterDrop(std::string_view b, size_t invalid) {
  for (size_t drop = 1; drop <= kMaxPartialUTF8 && drop <= b.size(); ++drop) {
    size_t keep = b.size() - drop;
    if (keep < invalid) break;
    if (core::ValidUTF8(b.substr(invalid, keep - invalid))) return keep;
  }
  return std::nullopt;
}

// Valid UTF-8 as it is; with `cut`, what 1 to 3 trailing bytes fewer makes
// valid; otherwise with each invalid byte replaced by U+FFFD.
std::string ReadUTF8(std::string_view b, bool cut) {
  size_t invalid = FirstInvalid(b);
  if (invalid == std::string_view::npos) return std::string(b);
  if (cut) {
    if (auto keep = ValidAfterDrop(b, invalid))
      return std::string(b.substr(0, *keep));
  }
  return core::ToValidUTF8(b);
}

// UTF-16 units to UTF-8, each unpaired surrogate as U+FFFD.
std::string UnitsToUTF8(std::u16string_view units) {
  if (units.empty()) return {};
  // A unit gives at most 3 bytes; a surrogate pair (two units) gives 4.
  std::string out(units.size() * 3, '\0');
  int32_t len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len,
                     units.data(), static_cast<int32_t>(units.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

// 16-bit units in the given byte order (an odd last byte ignored). With
// `cut`, a lead surrogate at the very end is the first half of a character
// split by the cut and is dropped.
std::string ReadUTF16(std::string_view b, bool big_endian, bool cut) {
  std::u16string units(b.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    auto hi = static_cast<unsigned char>(b[2 * i + (big_endian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(b[2 * i + (big_endian ? 1 : 0)]);
    units[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  if (cut && !units.empty() && U16_IS_LEAD(units.back())) units.pop_back();
  return UnitsToUTF8(units);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes decoded as GB18030, or nullopt when they are not GB18030. With
// `cut`, a partial character at the end is dropped.
std::optional<std::string> ReadGB18030(std::string_view b, bool cut) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(
      ucnv_open("GB18030", &status));
  if (U_FAILURE(status)) return std::nullopt;
  // Any illegal or unmapped sequence stops the conversion with an error.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                      nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // One byte gives at most one unit and four bytes at most two, so one call
  // converts everything.
  std::u16string units(b.size() + 1, u'\0');
  UChar* target = units.data();
  const char* source = b.data();
  // Without flushing, a partial character at the end stays in the converter
  // instead of failing the conversion.
  ucnv_toUnicode(conv.get(), &target, units.data() + units.size(), &source,
                 b.data() + b.size(), nullptr, /*flush=*/!cut, &status);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<size_t>(target - units.data()));
  return UnitsToUTF8(units);
}

}  // namespace

std::pair<std::string, Encoding> Decode(std::string_view bytes, bool cut) {
  if (bytes.starts_with(kBOMUTF8)) {
    return {ReadUTF8(bytes.substr(kBOMUTF8.size()), cut), Encoding::kUTF8BOM};
  }
  if (bytes.starts_with(kBOMUTF16LE)) {
    return {ReadUTF16(bytes.substr(2), /*big_endian=*/false, cut),
            Encoding::kUTF16LE};
  }
  if (bytes.starts_with(kBOMUTF16BE)) {
    return {ReadUTF16(bytes.substr(2), /*big_endian=*/true, cut),
            Encoding::kUTF16BE};
  }
  if (bytes.find('\0') != std::string_view::npos) {
    return {ReadUTF8(bytes, cut), Encoding::kBinary};
  }
  size_t invalid = FirstInvalid(bytes);
  if (invalid == std::string_view::npos) {
    return {std::string(bytes), Encoding::kUTF8};
  }
  if (cut) {
    if (auto keep = ValidAfterDrop(bytes, invalid)) {
      return {std::string(bytes.substr(0, *keep)), Encoding::kUTF8};
    }
  }
  if (auto text = ReadGB18030(bytes, cut)) {
    return {std::move(*text), Encoding::kGB18030};
  }
  return {core::ToValidUTF8(bytes), Encoding::kBinary};
}

}  // namespace lumbra::textfile
