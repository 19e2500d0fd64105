#include "plugins/builtin/imagekit/names.h"

#include <gtest/gtest.h>

#include "testutil/testutil.h"

namespace lumbra::plugins::builtin::imagekit {
namespace {

TEST(NamesTest, Stem) {
  struct Case {
    std::string name;
    std::string want;
  };
  const Case kCases[] = {
      {"  Holiday clip  ", "Holiday clip"},
      {"a/b:c\td", "a-b-c-d"},
      {"", "image"},
      {" . ", "image"},
      {"..", "image"},
      {std::string(100, 'x'), std::string(80, 'x')},
      // Characters, not bytes: 81 Chinese characters keep 80.
      {[] {
         std::string s;
         for (int i = 0; i < 81; ++i) s += "视";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 80; ++i) s += "视";
         return s;
       }()},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Stem(library::Item{.Name = c.name}), c.want) << c.name;
  }
}

TEST(NamesTest, Smaller) {
  testutil::TempDir dir;
  std::string path = dir.Join("out.mp4");
  testutil::WriteFile(path, std::string(100, 'x'));
  api::Input in;
  in.Item.Size = 101;
  EXPECT_EQ(Smaller(path, in), true);
  in.Item.Size = 100;
  EXPECT_EQ(Smaller(path, in), false);
  EXPECT_FALSE(Smaller(dir.Join("none"), in));
}

}  // namespace
}  // namespace lumbra::plugins::builtin::imagekit
