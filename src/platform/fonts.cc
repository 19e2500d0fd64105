#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <map>
#include <mutex>
#include <string>

namespace lumbra::platform {
namespace {

// The process's FreeType library, made once. FreeType lets faces of one
// library be made and freed on one thread at a time only, hence the lock.
struct FontLibrary {
  FT_Library library = nullptr;
  std::mutex mu;
};

FontLibrary& Fonts() {
  static FontLibrary* fonts = [] {
    auto* f = new FontLibrary();
    if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
    return f;
  }();
  return *fonts;
}

std::string TagText(FT_ULong tag) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    text[i] = static_cast<char>((tag >> (24 - 8 * i)) & 0xff);
  }
  return text;
}

}  // namespace

core::Result<std::map<std::string, std::string>> FontTables(
    const std::string& path) {
  if (path.empty()) return core::Fail("font: bad path");
  FontLibrary& fonts = Fonts();
  if (fonts.library == nullptr) return core::Fail("font: the system does not read it");
  std::lock_guard lock(fonts.mu);
  FT_Face face = nullptr;
  if (FT_New_Face(fonts.library, path.c_str(), 0, &face) != 0) {
    return core::Fail("font: the system does not read it");
  }
  std::map<std::string, std::string> tables;
  FT_ULong count = 0;
  // Index 0 with a null tag asks for the number of tables.
  if (FT_Sfnt_Table_Info(face, 0, nullptr, &count) == 0) {
    for (FT_UInt i = 0; i < count; ++i) {
      FT_ULong tag = 0;
      FT_ULong length = 0;
      if (FT_Sfnt_Table_Info(face, i, &tag, &length) != 0) continue;
      // A directory entry longer than the font's data is a lie: nothing is
      // allocated for it.
      if (face->stream != nullptr && length > face->stream->size) continue;
      std::string bytes(length, '\0');
      FT_ULong got = length;
      if (length > 0 &&
          FT_Load_Sfnt_Table(face, tag, 0,
                             reinterpret_cast<FT_Byte*>(bytes.data()), &got) != 0) {
        continue;
      }
      tables[TagText(tag)] = std::move(bytes);
    }
  }
  FT_Done_Face(face);
  if (tables.empty()) return core::Fail("font: no tables");
  return tables;
}

}  // namespace lumbra::platform
