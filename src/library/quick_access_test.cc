#include "library/quick_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/sidecar_fixture_test.h"

namespace lumbra::library {
namespace {

using fixture::kCtx;

class QuickAccessTest : public fixture::LibraryTest {
 protected:
  std::string file() const { return dir_ + "/quick-access.json"; }
};

TEST_F(QuickAccessTest, KeptInItsFile) {
  auto none = QuickAccess(*lib_, kCtx);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(testing::Exists(file()));

  ASSERT_TRUE(SetPinned(*lib_, kCtx, "folder", "X", true));
  ASSERT_TRUE(SetPinned(*lib_, kCtx, "tag", "Y", true));
  ASSERT_TRUE(SetPinned(*lib_, kCtx, "folder", "X", true));
  EXPECT_EQ(testing::ReadAll(file()),
            "{\n  \"version\": 1,\n  \"pins\": [\n    {\n      \"kind\": "
            "\"tag\",\n      \"id\": \"Y\"\n    },\n    {\n      \"kind\": "
            "\"folder\",\n      \"id\": \"X\"\n    }\n  ]\n}\n");
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].What, "quick");
  EXPECT_TRUE(events[0].IDs.empty());

  ASSERT_TRUE(SetPinned(*lib_, kCtx, "folder", "X", false));
  EXPECT_EQ(*QuickAccess(*lib_, kCtx), (std::vector<Pin>{{"tag", "Y"}}));
  ASSERT_TRUE(SetQuickAccess(*lib_, kCtx, {}));
  EXPECT_NE(testing::ReadAll(file()).find("\"pins\": []"), std::string::npos);

  struct Case {
    const char* name;
    std::string text;
    const core::Error* err;  // nullptr: any error
  };
  const Case kCases[] = {
      {"not json", "{", nullptr},
      {"too large", std::string((1 << 20) + 1, ' '), nullptr},
      {"bad pins", R"({"version": 1, "pins": {"kind": "tag"}})",
       &core::ErrInvalidRequest},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::WriteAll(file(), c.text);
    auto r = QuickAccess(*lib_, kCtx);
    ASSERT_FALSE(r);
    if (c.err) {
      EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
    }
    EXPECT_FALSE(SetPinned(*lib_, kCtx, "tag", "Z", true));
    EXPECT_EQ(testing::ReadAll(file()), c.text);
  }
}

TEST_F(QuickAccessTest, SeededFromEagleImports) {
  exec("INSERT INTO folders (id, position, name, created_at, updated_at) "
       "VALUES ('F1', 0, 'f', 1, 1)");
  exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
       "('T1', 'Sky', 1, 1)");
  exec("INSERT INTO import_sources (id, kind, path, state, created_at, "
       "updated_at) VALUES ('S', 'eagle', '/e', ?, 1, 1)",
       {R"({"quickAccess": [{"type": "folder", "id": "ef"},
            {"type": "tag", "id": "Sky"}, {"type": "folder", "id": "ef"},
            {"type": "folder", "id": "unmapped"}, {"type": "tag", "id": "None"},
            {"type": "odd", "id": "x"}]})"});
  exec("INSERT INTO import_map (source_id, kind, ext_id, kov_id, updated_at) "
       "VALUES ('S', 'folder', 'ef', 'F1', 1)");
  auto pins = QuickAccess(*lib_, kCtx);
  ASSERT_TRUE(pins);
  EXPECT_EQ(*pins, (std::vector<Pin>{{"folder", "F1"}, {"tag", "T1"}}));
  EXPECT_TRUE(testing::Exists(file()));
}

}  // namespace
}  // namespace lumbra::library
