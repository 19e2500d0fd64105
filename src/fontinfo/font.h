// Font files: TrueType and OpenType fonts and their collections. A Font holds
// the file's bytes and the parsed first face; it answers which characters the
// face covers and draws a sample of it.
#ifndef LUMBRA_FONTINFO_FONT_H_
#define LUMBRA_FONTINFO_FONT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "imgfit/picture.h"

namespace lumbra::fontinfo {

// "fontinfo: unsupported font": not a font file this package reads.
extern const core::Error ErrUnsupported;
// "fontinfo: the sample has no ink".
extern const core::Error ErrNoInk;

// Font files are read up to 512 MiB.
inline constexpr int64_t kMaxFileBytes = 536870912;
// At most this many faces of a collection are counted.
inline constexpr int kMaxFaces = 256;

// What a font file is.
struct Info {
  std::string Format;  // "OpenType", "TrueType" or "Collection"
  int Glyphs = 0;      // glyphs of the first face
  int Faces = 0;       // faces in the file (1 for a single font)
};

// An opaque 8-bit colour.
struct Colour {
  uint8_t R = 0, G = 0, B = 0, A = 255;
};

// An open font file. One Font is used by one thread at a time.
class Font {
 public:
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  ~Font();

  const Info& info() const { return info_; }
  // The font data as read.
  const std::string& Data() const;

  // True when the first face maps c to a glyph other than glyph 0; false
  // without a parsed face.
  bool Covers(char32_t c) const;

  // The covered characters of the sample ranges (Basic Latin, Latin
  // supplements, Greek, Cyrillic, punctuation and symbols, CJK, Hangul,
  // fullwidth forms, dingbats, private use, pictographs), walked in that
  // order: the first `limit` of them (none for a limit of 0 or less) and the
  // number covered in all.
  std::pair<std::u32string, int> Charset(int limit) const;

  // "Aa" when both are covered, else "永", else "가", else the first two
  // characters Charset collects (fewer or none when the font has fewer).
  std::u32string SampleText() const;

  // A side × side premultiplied RGBA picture filled with paper, with
  // SampleText drawn in ink at half the side (smaller when it would be wider
  // than nine tenths of the side), its ink box centred. ErrNoInk when there
  // is no sample text, no parsed face, or nothing was drawn.
  core::Result<imgfit::RGBA> Sample(int side, Colour ink, Colour paper) const;

 private:
  struct Face;
  friend core::Result<Font> Parse(std::string data, std::string_view path);
  Font();

  Info info_;
  std::unique_ptr<Face> face_;
};

// Reads the font file at path (at most kMaxFileBytes) and parses it. Errors
// of reading pass through.
core::Result<Font> Open(const std::string& path);

// Recognises the container of data and parses its first face. Errors:
// ErrUnsupported for fewer than 12 bytes or another signature; "%w: offset
// table", "%w: table directory", "%w: table %q" (wrapping ErrUnsupported)
// for a broken table directory; "fontinfo: %w" around FreeType's refusal
// when the table directory is broken too. A font FreeType refuses whose
// table directory reads is still opened, without a parsed face.
core::Result<Font> Parse(std::string data, std::string_view path);

namespace internal {
// The tables of the font whose offset table starts at offset: tag → (offset,
// length). Errors as Parse's directory errors.
core::Result<std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>>>
Directory(std::string_view data, size_t offset);
}  // namespace internal

}  // namespace lumbra::fontinfo

#endif  // LUMBRA_FONTINFO_FONT_H_
