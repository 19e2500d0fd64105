#include "fontinfo/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "atomicfile/read.h"
#include "core/format.h"

namespace lumbra::fontinfo {

const core::Error ErrUnsupported =
    core::Error::Sentinel("fontinfo: unsupported font");
const core::Error ErrNoInk =
    core::Error::Sentinel("fontinfo: the sample has no ink");

namespace {

uint32_t be16(std::string_view d, size_t at) {
  return (static_cast<uint8_t>(d[at]) << 8) | static_cast<uint8_t>(d[at + 1]);
}
uint32_t be32(std::string_view d, size_t at) {
  return (be16(d, at) << 16) | be16(d, at + 2);
}

// The character ranges Charset walks, in its order.
constexpr std::pair<char32_t, char32_t> kRanges[] = {
    {0x0021, 0x007E}, {0x00A1, 0x024F}, {0x0370, 0x03FF}, {0x0400, 0x04FF},
    {0x2000, 0x206F}, {0x20A0, 0x20BF}, {0x2100, 0x218F}, {0x2190, 0x21FF},
    {0x2200, 0x22FF}, {0x2460, 0x24FF}, {0x2500, 0x25FF}, {0x2600, 0x26FF},
    {0x3000, 0x303F}, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3},
    {0xFF00, 0xFFEF}, {0x2700, 0x27BF}, {0xE000, 0xF8FF}, {0x1F300, 0x1FAFF},
};

// A size in points at 72 dots per inch, in 1/64 pixel.
FT_F26Dot6 sizeOf(double points) {
  return static_cast<FT_F26Dot6>(points * 72 * 64 / 72 + 0.5);
}

// The ink box of a run of glyphs in 1/64 pixel, relative to the pen on the
// baseline, y growing downward.
struct Box {
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  bool Empty() const { return x0 > x1; }
};

}  // namespace

// The file's bytes and FreeType's parse of its first face.
struct Font::Face {
  std::string data;
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  ~Face() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // One glyph placed by HarfBuzz, in 1/64 pixel from the pen.
  struct Placed {
    unsigned glyph;
    int64_t x, y;  // y growing downward
  };

  // The glyphs of text at the size, placed, and their ink box.
  std::vector<Placed> Shape(const std::u32string& text, FT_F26Dot6 size,
                            Box& box) {
    std::vector<Placed> out;
    box = Box{};
    if (FT_Set_Char_Size(face, size, size, 72, 72) != 0) return out;
    hb_font_t* font = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(font, FT_LOAD_NO_HINTING);
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()),
                        static_cast<int>(text.size()), 0,
                        static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(font, buf, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    int64_t pen_x = 0, pen_y = 0;
    for (unsigned i = 0; i < n; ++i) {
      Placed p{info[i].codepoint, pen_x + pos[i].x_offset,
               pen_y - pos[i].y_offset};
      pen_x += pos[i].x_advance;
      pen_y -= pos[i].y_advance;
      out.push_back(p);
      if (FT_Load_Glyph(face, p.glyph, FT_LOAD_NO_HINTING) != 0) continue;
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      if (m.width <= 0 || m.height <= 0) continue;
      box.x0 = std::min<int64_t>(box.x0, p.x + m.horiBearingX);
      box.x1 = std::max<int64_t>(box.x1, p.x + m.horiBearingX + m.width);
      box.y0 = std::min<int64_t>(box.y0, p.y - m.horiBearingY);
      box.y1 = std::max<int64_t>(box.y1, p.y - m.horiBearingY + m.height);
    }
    hb_buffer_destroy(buf);
    hb_font_destroy(font);
    return out;
  }
};

Font::Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

const std::string& Font::Data() const { return face_->data; }

namespace internal {

core::Result<std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>>>
Directory(std::string_view data, size_t offset) {
  if (offset > data.size() || data.size() - offset < 12)
    return core::Fail(core::Errorf("%w: offset table", ErrUnsupported));
  const uint32_t count = be16(data, offset + 4);
  std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> out;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t rec = offset + 12 + 16 * static_cast<size_t>(i);
    if (rec + 16 > data.size())
      return core::Fail(core::Errorf("%w: table directory", ErrUnsupported));
    std::string tag(data.substr(rec, 4));
    const uint32_t at = be32(data, rec + 8), len = be32(data, rec + 12);
    if (static_cast<uint64_t>(at) + len > data.size())
      return core::Fail(core::Errorf("%w: table %q", ErrUnsupported, tag));
    out.emplace_back(std::move(tag), std::make_pair(at, len));
  }
  return out;
}

}  // namespace internal

core::Result<Font> Open(const std::string& path) {
  auto data = atomicfile::ReadRegular(path, kMaxFileBytes);
  if (!data) return core::Fail(data.error());
  return Parse(std::move(*data), path);
}

core::Result<Font> Parse(std::string data, std::string_view) {
  if (data.size() < 12) return core::Fail(ErrUnsupported);
  Font font;
  const std::string_view sig(data.data(), 4);
  size_t first = 0;  // the first font's offset table
  if (sig == "OTTO") {
    font.info_.Format = "OpenType";
  } else if (sig == "true" || sig == std::string_view("\0\1\0\0", 4)) {
    font.info_.Format = "TrueType";
  } else if (sig == "ttcf") {
    font.info_.Format = "Collection";
  } else {
    return core::Fail(ErrUnsupported);
  }
  if (sig == "ttcf") {
    int64_t faces = 0;
    if (data.size() > 15) {
      faces = std::min<int64_t>({be32(data, 8),
                                 static_cast<int64_t>(data.size() - 12) / 4,
                                 kMaxFaces});
      first = be32(data, 12);
    }
    font.info_.Faces = static_cast<int>(faces);
  } else {
    font.info_.Faces = 1;
  }

  font.face_ = std::unique_ptr<Font::Face>(new Font::Face);
  Font::Face& f = *font.face_;
  f.data = std::move(data);
  const std::string_view bytes = f.data;
  FT_Error err = FT_Init_FreeType(&f.library);
  if (err == 0) {
    err = FT_New_Memory_Face(f.library,
                             reinterpret_cast<const FT_Byte*>(f.data.data()),
                             static_cast<FT_Long>(f.data.size()), 0, &f.face);
  }
  if (err != 0) {
    f.face = nullptr;
    if (!internal::Directory(bytes, first)) {
      const char* why = FT_Error_String(err);
      return core::Fail(core::Errorf(
          "fontinfo: %w",
          core::Error(why != nullptr ? why
                                     : core::Sprintf("FreeType error %d", err))));
    }
  }
  if (f.face != nullptr) {
    font.info_.Glyphs = static_cast<int>(f.face->num_glyphs);
  } else if (auto dir = internal::Directory(bytes, first)) {
    for (const auto& [tag, where] : *dir) {
      if (tag == "maxp" && where.second >= 6)
        font.info_.Glyphs = static_cast<int>(be16(bytes, where.first + 4));
    }
  }
  return font;
}

bool Font::Covers(char32_t c) const {
  if (!face_ || face_->face == nullptr) return false;
  return FT_Get_Char_Index(face_->face, c) != 0;
}

std::pair<std::u32string, int> Font::Charset(int limit) const {
  std::u32string chars;
  int total = 0;
  for (const auto& [lo, hi] : kRanges) {
    for (char32_t c = lo; c <= hi; ++c) {
      if (!Covers(c)) continue;
      ++total;
      if (static_cast<int>(chars.size()) < limit) chars.push_back(c);
    }
  }
  return {chars, total};
}

std::u32string Font::SampleText() const {
  if (Covers(U'A') && Covers(U'a')) return U"Aa";
  if (Covers(U'\u6C38')) return U"\u6C38";
  if (Covers(U'\uAC00')) return U"\uAC00";
  return Charset(2).first;
}

core::Result<imgfit::RGBA> Font::Sample(int side, Colour ink,
                                        Colour paper) const {
  imgfit::RGBA pic;
  pic.Width = std::max(side, 0);
  pic.Height = pic.Width;
  pic.Premultiplied = true;
  const auto premul = [](uint8_t v, uint8_t a) {
    return static_cast<uint8_t>((v * a + 127) / 255);
  };
  const uint8_t pr = premul(paper.R, paper.A), pg = premul(paper.G, paper.A),
                pb = premul(paper.B, paper.A);
  pic.Pix.resize(static_cast<size_t>(pic.Width) * pic.Height * 4);
  for (size_t i = 0; i < pic.Pix.size(); i += 4) {
    pic.Pix[i] = pr;
    pic.Pix[i + 1] = pg;
    pic.Pix[i + 2] = pb;
    pic.Pix[i + 3] = paper.A;
  }
  const std::u32string text = SampleText();
  if (text.empty() || !face_ || face_->face == nullptr || side <= 0)
    return core::Fail(ErrNoInk);

  Face& f = *face_;
  Box box;
  auto glyphs = f.Shape(text, sizeOf(side * 0.5), box);
  if (box.Empty()) return core::Fail(ErrNoInk);
  const int64_t width = (box.x1 - box.x0 + 63) / 64;
  const int limit = side * 9 / 10;
  if (width > limit) {
    glyphs = f.Shape(text,
                     sizeOf(side * 0.5 * (static_cast<double>(limit) / width)),
                     box);
    if (box.Empty()) return core::Fail(ErrNoInk);
  }
  const int64_t c = (static_cast<int64_t>(side) * 64) / 2;
  const int64_t pen_x = c - (box.x0 + (box.x1 - box.x0) / 2);
  const int64_t pen_y = c - (box.y0 + (box.y1 - box.y0) / 2);

  for (const auto& g : glyphs) {
    if (FT_Load_Glyph(f.face, g.glyph, FT_LOAD_NO_HINTING) != 0) continue;
    FT_GlyphSlot slot = f.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    const int64_t ox = pen_x + g.x, oy = pen_y + g.y;
    // Whole pixels by flooring; the fraction moves the outline (y up).
    const int64_t ix = ox >= 0 ? ox / 64 : -((-ox + 63) / 64);
    const int64_t iy = oy >= 0 ? oy / 64 : -((-oy + 63) / 64);
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(ox - ix * 64),
                         static_cast<FT_Pos>(-(oy - iy * 64)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) continue;
    const int64_t left = ix + slot->bitmap_left, top = iy - slot->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const int64_t y = top + r;
      if (y < 0 || y >= side) continue;
      const uint8_t* row = bm.buffer + static_cast<int64_t>(r) * bm.pitch;
      for (unsigned col = 0; col < bm.width; ++col) {
        const int64_t x = left + col;
        if (x < 0 || x >= side || row[col] == 0) continue;
        const int a = row[col] * ink.A / 255;  // coverage times ink alpha
        uint8_t* px = &pic.Pix[(static_cast<size_t>(y) * side + x) * 4];
        const uint8_t src[4] = {premul(ink.R, ink.A), premul(ink.G, ink.A),
                                premul(ink.B, ink.A), ink.A};
        for (int k = 0; k < 4; ++k) {
          px[k] = static_cast<uint8_t>(
              (src[k] * row[col] + px[k] * (255 - a) + 127) / 255);
        }
      }
    }
  }
  for (size_t i = 0; i < pic.Pix.size(); i += 4) {
    if (pic.Pix[i] != pr || pic.Pix[i + 1] != pg || pic.Pix[i + 2] != pb)
      return pic;
  }
  return core::Fail(ErrNoInk);
}

}  // namespace lumbra::fontinfo
