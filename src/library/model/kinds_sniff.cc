#include "library/model/kinds_sniff_internal.h"

#include <cstdint>

namespace lumbra::library {
namespace {

using namespace std::string_view_literals;

// One row of the standard's pattern tables: the bytes that must match under
// the mask, and whether leading white space bytes are skipped first.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: every byte compared whole
  std::string_view type;
  bool skip_space = false;
};

bool isSpaceByte(uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}

bool isTagEnd(uint8_t b) { return b == 0x20 || b == 0x3E; }

// The pattern matching algorithm of the standard.
bool matches(const Signature& sig, std::string_view head) {
  size_t at = 0;
  if (sig.skip_space) {
    while (at < head.size() && isSpaceByte(static_cast<uint8_t>(head[at]))) {
      ++at;
    }
  }
  if (head.size() - at < sig.pattern.size()) return false;
  for (size_t i = 0; i < sig.pattern.size(); ++i) {
    uint8_t mask = sig.mask.empty() ? 0xFF : static_cast<uint8_t>(sig.mask[i]);
    if ((static_cast<uint8_t>(head[at + i]) & mask) !=
        static_cast<uint8_t>(sig.pattern[i])) {
      return false;
    }
  }
  return true;
}

// An HTML row: the tag in capitals matched without regard to letter case,
// after leading white space, and followed by a space or ">".
bool htmlTag(std::string_view tag, std::string_view head) {
  size_t at = 0;
  while (at < head.size() && isSpaceByte(static_cast<uint8_t>(head[at]))) ++at;
  if (head.size() - at < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(head[at + i]);
    uint8_t want = static_cast<uint8_t>(tag[i]);
    // Letters are compared with the case bit masked off.
    if (want >= 'A' && want <= 'Z') b &= 0xDF;
    if (b != want) return false;
  }
  return isTagEnd(static_cast<uint8_t>(head[at + tag.size()]));
}

constexpr std::string_view kHTMLTags[] = {
    "<!DOCTYPE HTML",
    "<HTML",
    "<HEAD",
    "<SCRIPT",
    "<IFRAME",
    "<H1",
    "<DIV",
    "<FONT",
    "<TABLE",
    "<A",
    "<STYLE",
    "<TITLE",
    "<B",
    "<BODY",
    "<BR",
    "<P",
    "<!--",
};

const Signature kSignatures[] = {
    // Scriptable and plain-text types.
    {"<?xml", "", "text/xml", true},
    {"%PDF-", "", "application/pdf"},
    {"%!PS-Adobe-", "", "application/postscript"},
    {"\xFE\xFF"sv, "", "text/plain"},
    {"\xFF\xFE"sv, "", "text/plain"},
    {"\xEF\xBB\xBF"sv, "", "text/plain"},
    // Pictures.
    {"\x00\x00\x01\x00"sv, "", "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "", "image/x-icon"},
    {"BM", "", "image/bmp"},
    {"GIF87a", "", "image/gif"},
    {"GIF89a", "", "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"},
    {"\x89PNG\r\n\x1A\n"sv, "", "image/png"},
    {"\xFF\xD8\xFF"sv, "", "image/jpeg"},
    // Sound and video.
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3", "", "audio/mpeg"},
    {"OggS\x00"sv, "", "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "", "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    // Archives.
    {"\x1F\x8B\x08"sv, "", "application/x-gzip"},
    {"PK\x03\x04"sv, "", "application/zip"},
    {"Rar!\x1A\x07\x00"sv, "", "application/x-rar-compressed"},
};

// The standard's binary data bytes.
bool isBinaryByte(uint8_t b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) ||
         (b >= 0x1C && b <= 0x1F);
}

}  // namespace

std::string_view sniffContent(std::string_view head) {
  for (std::string_view tag : kHTMLTags) {
    if (htmlTag(tag, head)) return "text/html";
  }
  for (const Signature& sig : kSignatures) {
    if (matches(sig, head)) return sig.type;
  }
  for (char c : head) {
    if (isBinaryByte(static_cast<uint8_t>(c)))
      return "application/octet-stream";
  }
  return "text/plain";
}

}  // namespace lumbra::library
