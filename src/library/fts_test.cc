#include "library/fts.h"
#include "library/fts_internal.h"

#include <gtest/gtest.h>

#include <string>

#include "search/text.h"
#include "store/sqlitedb/value.h"

namespace lumbra::library {
namespace {

TEST(JoinTagNamesTest, DistinctAndSortedWithoutCase) {
  EXPECT_EQ(joinTagNames({"b", "A", "b", "a", "Émile"}), "A a b Émile");
  EXPECT_EQ(joinTagNames({}), "");
  EXPECT_EQ(sourceText(" https://x.org ", "Safari "), "https://x.org  Safari");
  EXPECT_EQ(sourceText("", "App"), "App");
}

TEST(FTSMetaRowTest, NoteIsCutAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string note;
    std::string indexed;
  };
  const std::string full(65536, 'a');
  const Case kCases[] = {
      {"at the limit", full, full},
      {"one byte over", full + "b", full},
      // "é" takes bytes 65,535 and 65,536: the cut moves back before it.
      {"inside a character", full.substr(1) + "\u00e9z", full.substr(1)},
      // "中" takes bytes 65,534 to 65,536.
      {"inside a wide character", std::string(65534, 'a') + "\u4e2dz",
       std::string(65534, 'a')},
  };
  for (const Case& c : kCases) {
    auto st = metaRow("id", "n", c.note, "", "");
    ASSERT_EQ(st.size(), 3u);
    ASSERT_EQ(st[2].args.size(), 5u);
    EXPECT_EQ(st[2].args[2],
              store::sqlitedb::Value(search::SegmentBigrams(c.indexed)))
        << c.name;
  }
}

}  // namespace
}  // namespace lumbra::library
