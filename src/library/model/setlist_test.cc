#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "library/model/names.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;

std::string upperKey(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = static_cast<char>(std::toupper(c));
  return s;
}

class SetListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = sqlitedb::Conn::Open(dir_.Path("t.db"), false);
    ASSERT_TRUE(conn) << conn.error().Message();
    db_ = std::move(*conn);
    ASSERT_TRUE(
        db_->Exec(ctx_,
                  "CREATE TABLE folders (id TEXT PRIMARY KEY, name "
                  "TEXT NOT NULL UNIQUE, pinyin TEXT NOT NULL DEFAULT "
                  "'', color TEXT NOT NULL DEFAULT '' CHECK (color != "
                  "'bad'));"
                  "INSERT INTO folders (id, name) VALUES ('F1', 'one');"
                  "INSERT INTO folders (id, name) VALUES ('F2', 'two');"));
  }

  libtest::TempDir dir_;
  core::Context ctx_ = core::Context::Background();
  std::unique_ptr<sqlitedb::Conn> db_;
};

TEST_F(SetListTest, BuildsTheStatement) {
  SetList s;
  ASSERT_TRUE(s.name("folder", "F1", std::string("  New\nname "), kNameLimit,
                     upperKey));
  s.val("color", "#ff0000");
  auto st = s.update("folders", "F1");
  EXPECT_EQ(st.sql,
            "UPDATE folders SET name = ?, pinyin = ?, color = ? WHERE id = ?");
  EXPECT_EQ(st.args, (sqlitedb::Args{"New name", "NEW NAME", "#ff0000", "F1"}));

  SetList without_name;
  ASSERT_TRUE(without_name.name("folder", "F1", std::nullopt, kNameLimit));
  EXPECT_TRUE(without_name.empty());
  SetList no_key;
  ASSERT_TRUE(no_key.name("tag group", "G", std::string("g"), kNameLimit));
  EXPECT_EQ(no_key.update("tag_groups", "G").sql,
            "UPDATE tag_groups SET name = ? WHERE id = ?");
}

TEST_F(SetListTest, EmptyNameIsRefused) {
  SetList s;
  auto r = s.name("folder", "F1", std::string("\x01 \t "), kNameLimit);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  EXPECT_EQ(r.error().Message(), "folder F1: empty name: invalid request");
  EXPECT_TRUE(s.empty());
}

TEST_F(SetListTest, OneRowOutcomes) {
  struct Case {
    const char* what;
    std::string id;
    std::string name;
    std::string color;
    std::string label;
    const core::Error* want;  // nullptr: success
    std::string text;
  };
  const Case kCases[] = {
      {"changed", "F1", "uno", "", "folder F1", nullptr, ""},
      {"missing row", "F9", "nine", "", "folder F9", &core::ErrNotFound,
       "folder F9: not found"},
      {"missing row, other label", "F9", "nine", "", "rename",
       &core::ErrNotFound, "rename: folder F9: not found"},
      {"unique name", "F1", "two", "", "folder F1", &core::ErrAlreadyExists,
       ""},
      {"check constraint", "F1", "", "bad", "folder F1",
       &core::ErrInvalidRequest, ""},
  };
  for (const auto& c : kCases) {
    SetList s;
    if (!c.name.empty()) {
      ASSERT_TRUE(s.name("folder", c.id, c.name, kNameLimit));
    }
    if (!c.color.empty()) s.val("color", c.color);
    auto r =
        oneAs(s.exec(ctx_, *db_, "folders", c.id), "folder " + c.id, c.label);
    if (c.want == nullptr) {
      EXPECT_TRUE(r) << c.what << ": " << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(core::Is(r.error(), *c.want))
        << c.what << ": " << r.error().Message();
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().Message(), c.text) << c.what;
    }
    if (c.want != &core::ErrNotFound) {
      EXPECT_TRUE(r.error().Message().starts_with(c.label + ": "))
          << c.what << ": " << r.error().Message();
    }
  }
  auto rows = db_->Query(ctx_, "SELECT name FROM folders WHERE id = 'F1'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(sqlitedb::AsString(rows->rows[0][0]), "uno");

  EXPECT_EQ(first({}), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(first({{3, 7}, {1, 1}}), (std::pair<int64_t, int64_t>{3, 7}));
}

}  // namespace
}  // namespace lumbra::library
