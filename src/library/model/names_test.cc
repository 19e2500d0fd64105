#include "library/model/names.h"
#include "library/model/names_internal.h"

#include <gtest/gtest.h>

#include <string>

#include "library/model/meta.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

TEST(CleanNameTest, Cases) {
  struct Case {
    const char* what;
    std::string in;
    int limit;
    std::string want;
  };
  const std::string a300(300, 'a');
  const Case kCases[] = {
      {"already clean", "Holiday 2024", 255, "Holiday 2024"},
      {"line feed and blanks", "  Holiday\n2024  ", 255, "Holiday 2024"},
      {"tab, carriage return and separators", "a\tb\rc\u2028d\u2029e", 255,
       "a b c d e"},
      {"only controls and blanks", "\x01 \x02\x7f  \t\n", 255, ""},
      {"invalid byte in the middle",
       "ab\xff"
       "cd",
       255, "abcd"},
      {"replacement character",
       "a\uFFFD"
       "b",
       255, "ab"},
      {"C1 control", "a\u0085b\u0090c", 255, "abc"},
      {"no-break space at the end", "Trip\u00a0", 255, "Trip"},
      {"no-break space in the middle", "Trip\u00a0Two", 255, "Trip\u00a0Two"},
      {"ideographic space at the start", "\u3000\u4e2d\u6587", 255,
       "\u4e2d\u6587"},
      {"folder name cut", a300, 255, std::string(255, 'a')},
      {"item name whole", a300, kItemNameLimit, a300},
      {"cut counts characters", "\u4e2d\u6587\u4e2d\u6587", 3,
       "\u4e2d\u6587\u4e2d"},
      {"blank left at the cut is trimmed", "ab cd", 3, "ab"},
      {"dropped characters do not count",
       "\x01\x02"
       "abc",
       3, "abc"},
      {"empty", "", 255, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CleanName(c.in, c.limit), c.want) << c.what;
    // plainName only saves work: it never accepts what cleaning changes.
    if (plainName(c.in, c.limit)) {
      EXPECT_EQ(c.want, c.in) << c.what;
    }
    // Cleaning twice changes nothing more.
    EXPECT_EQ(CleanName(c.want, c.limit), c.want) << c.what;
    EXPECT_TRUE(plainName(c.want, c.limit)) << c.what;
  }
}

TEST(CleanNameTest, LogsOnlyCuts) {
  libtest::LogCapture log;
  std::string a300(300, 'a');
  EXPECT_EQ(cleanNameLogged("folder", a300, kNameLimit).size(), 255u);
  EXPECT_EQ(cleanNameLogged("item", a300, kItemNameLimit), a300);
  EXPECT_EQ(cleanNameLogged("tag", "  short\n", kNameLimit), "short");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "library: folder name of 300 bytes cut to 255 characters");
}

TEST(LibraryNameTest, Cases) {
  struct Case {
    std::string in;
    bool library;
    std::string trimmed;
  };
  const Case kCases[] = {
      {"Photos.LUMBRALIB", true, "Photos"},
      {"/a/b/Trip.lumbralib", true, "/a/b/Trip"},
      {"My Stuff .lumbralib", true, "My Stuff"},
      {"Trip", false, "Trip"},
      {"Trip.lumbralib/", false, "Trip.lumbralib/"},
      {"Trip.lumbralib.zip", false, "Trip.lumbralib.zip"},
      {"x.lumbralib/inner", false, "x.lumbralib/inner"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsLibraryName(c.in), c.library) << c.in;
    EXPECT_EQ(TrimLibraryExt(c.in), c.trimmed) << c.in;
  }
  EXPECT_TRUE(InLibraryFolder("/a/Trip.lumbralib/items/x.jpg"));
  EXPECT_TRUE(InLibraryFolder("/a/b/../Trip.LumbraLib"));
  EXPECT_FALSE(InLibraryFolder("/a/Trip.lumbralib.bak/x.jpg"));
  EXPECT_FALSE(InLibraryFolder("/a/Trip/x.lumbra"));
}

}  // namespace
}  // namespace lumbra::library
