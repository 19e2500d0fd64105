// Pictures for the look-alike tests: a library (the sidecar fixture's,
// without sidecars) whose image items have ready thumbnails of varied
// pictures written by the test.
#ifndef LUMBRA_LIBRARY_DERIVED_LOOK_FIXTURE_TEST_H_
#define LUMBRA_LIBRARY_DERIVED_LOOK_FIXTURE_TEST_H_

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/sidecar/sidecar_fixture_test.h"
#include "safeimage/picture.h"
#include "safeimage/vips_start.h"

namespace lumbra::library::fixture {

// A varied picture of w × h pixels on a white border of `border` pixels,
// written as PNG at path.
inline void WritePicture(const std::string& path, int w, int h, int border = 0) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3, 255);
  for (int y = border; y < h - border; ++y) {
    for (int x = border; x < w - border; ++x) {
      for (int c = 0; c < 3; ++c) {
        px[(static_cast<size_t>(y) * w + x) * 3 + c] =
            static_cast<uint8_t>((x * 37 + y * 11 + c * 85 + (x * y) % 7) & 0xff);
      }
    }
  }
  auto picture = safeimage::Picture::FromPixels(px, w, h, 3);
  ASSERT_TRUE(picture);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(vips_pngsave(picture->Vips(), path.c_str(), nullptr), 0)
      << vips_error_buffer();
}

class LookPicturesTest : public LibraryTest {
 protected:
  void SetUp() override {
    write_sidecars_ = false;
    LibraryTest::SetUp();
    ASSERT_TRUE(safeimage::StartVips());
  }

  // An image item whose ready thumbnail is a w × h picture (none when w is
  // 0); returns its rid.
  int64_t picture(const std::string& id, int w, int h, int border = 0) {
    Item it = plain(id);
    it.Hash = "sha256:" + std::string(64, id[0] == 'A' ? 'a' : 'b');
    insert(it);
    exec("UPDATE items SET thumb_state = 'ready', thumb_ext = 'png' WHERE id = ?",
         {id});
    if (w > 0) WritePicture(lib_->ThumbBase(id) + ".png", w, h, border);
    return rid(id);
  }

  int64_t rid(const std::string& id) {
    return queryInt("SELECT rid FROM items WHERE id = ?", {id});
  }
};

}  // namespace lumbra::library::fixture

#endif  // LUMBRA_LIBRARY_DERIVED_LOOK_FIXTURE_TEST_H_
