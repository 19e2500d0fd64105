#include "library/catalogue/quick_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/sidecar/sidecar_fixture_test.h"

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
  EXPECT_FALSE(libtest::Exists(file()));

  ASSERT_TRUE(SetPinned(*lib_, kCtx, "folder", "X", true));
  ASSERT_TRUE(SetPinned(*lib_, kCtx, "tag", "Y", true));
  ASSERT_TRUE(SetPinned(*lib_, kCtx, "folder", "X", true));
  EXPECT_EQ(libtest::ReadAll(file()),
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
  EXPECT_NE(libtest::ReadAll(file()).find("\"pins\": []"), std::string::npos);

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
    libtest::WriteAll(file(), c.text);
    auto r = QuickAccess(*lib_, kCtx);
    ASSERT_FALSE(r);
    if (c.err) {
      EXPECT_TRUE(core::Is(r.error(), *c.err)) << r.error().Message();
    }
    EXPECT_FALSE(SetPinned(*lib_, kCtx, "tag", "Z", true));
    EXPECT_EQ(libtest::ReadAll(file()), c.text);
  }
}

// A symbolic link in the file's place is refused by every reader and
// writer and stays as it is, whatever it points to.
TEST_F(QuickAccessTest, ALinkInTheFilesPlaceIsNeverReplaced) {
  // An Eagle import with an entry, so that a missing file would be seeded.
  exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
       "('T1', 'Sky', 1, 1)");
  exec("INSERT INTO import_sources (id, kind, path, state, created_at, "
       "updated_at) VALUES ('S', 'eagle', '/e', ?, 1, 1)",
       {R"({"quickAccess": [{"type": "tag", "id": "Sky"}]})"});
  std::string target = tmp_.Join("elsewhere.json");
  struct Case {
    const char* name;
    std::string points_to;  // "" for a dangling link
  };
  const Case kCases[] = {
      {"to a list", target},
      {"dangling", tmp_.Join("nothing.json")},
  };
  std::string list = R"({"version": 1, "pins": [{"kind": "tag", "id": "X"}]})";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    libtest::WriteAll(target, list);
    std::filesystem::remove(file());
    std::filesystem::create_symlink(c.points_to, file());
    auto got = QuickAccess(*lib_, kCtx);
    ASSERT_FALSE(got);
    EXPECT_TRUE(core::Is(got.error(), core::ErrInvalidRequest))
        << got.error().Message();
    EXPECT_FALSE(SetPinned(*lib_, kCtx, "tag", "Z", true));
    EXPECT_FALSE(SetQuickAccess(*lib_, kCtx, {{"tag", "Z"}}));
    EXPECT_TRUE(std::filesystem::is_symlink(file()));
    EXPECT_EQ(std::filesystem::read_symlink(file()).string(), c.points_to);
    EXPECT_EQ(libtest::ReadAll(target), list);
  }
  EXPECT_TRUE(takeEvents().empty());
}

// Edits made at the same time all stand.
TEST_F(QuickAccessTest, ConcurrentEditsAllStand) {
  constexpr int kThreads = 8;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([this, i] {
        EXPECT_TRUE(SetPinned(*lib_, kCtx, "folder", "F" + std::to_string(i),
                              true));
      });
    }
  }
  auto pins = QuickAccess(*lib_, kCtx);
  ASSERT_TRUE(pins);
  EXPECT_EQ(pins->size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(takeEvents().size(), static_cast<size_t>(kThreads));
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
  EXPECT_TRUE(libtest::Exists(file()));
}

// Sources are taken by their last update, newest first; a state that does
// not decode gives nothing at all; keys match in any letter case and tags
// are looked up as every tag name is.
TEST_F(QuickAccessTest, EagleSourcesInUpdateOrder) {
  exec("INSERT INTO folders (id, position, name, created_at, updated_at) "
       "VALUES ('F1', 0, 'f', 1, 1), ('F2', 1, 'g', 1, 1)");
  exec("INSERT INTO smart_folders (id, name, rules, created_at, updated_at) "
       "VALUES ('SF', 's', '{}', 1, 1)");
  exec("INSERT INTO tags (id, name, created_at, updated_at) VALUES "
       "('T1', 'Sky', 1, 1)");
  struct Source {
    const char* id;
    int64_t created;
    int64_t updated;
    const char* state;
  };
  const Source kSources[] = {
      // Made first, updated last: its entries come first.
      {"OLD", 1, 30,
       R"({"QuickAccess": [{"Type": "smartFolder", "ID": "es"},
           {"type": "tag", "id": "sky"}]})"},
      {"NEW", 20, 20, R"({"quickAccess": [{"type": "folder", "id": "e2"}]})"},
      // One entry of the wrong type spoils the whole state.
      {"BAD", 25, 40,
       R"({"quickAccess": [{"type": "folder", "id": "e1"}, {"type": 3}]})"},
      {"EMPTY", 26, 50, R"({"quickAccess": []})"},
  };
  for (const auto& src : kSources) {
    exec("INSERT INTO import_sources (id, kind, path, state, created_at, "
         "updated_at) VALUES (?, 'eagle', ?, ?, ?, ?)",
         {std::string(src.id), std::string("/") + src.id,
          std::string(src.state), src.created, src.updated});
  }
  exec("INSERT INTO import_map (source_id, kind, ext_id, kov_id, updated_at) "
       "VALUES ('OLD', 'smart', 'es', 'SF', 1), ('NEW', 'folder', 'e2', 'F2', "
       "1), ('BAD', 'folder', 'e1', 'F1', 1)");
  auto pins = QuickAccess(*lib_, kCtx);
  ASSERT_TRUE(pins);
  EXPECT_EQ(*pins, (std::vector<Pin>{
                       {"smart", "SF"}, {"tag", "T1"}, {"folder", "F2"}}));
}

}  // namespace
}  // namespace lumbra::library
