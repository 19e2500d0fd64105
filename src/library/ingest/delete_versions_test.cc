#include "library/ingest/delete_versions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/paths.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/versions.h"
#include "library/ingest/versions_internal.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

const core::Context& kCtx = libtest::kIngestCtx;

// Two items, each with version 1 "original" and tool versions 2 to 4 of
// which 3 is kept; a third item in the Trash with a version of its own.
class DeleteOtherVersionsTest : public libtest::IngestTest {
 protected:
  DeleteOtherVersionsTest() {
    for (int i = 0; i < 2; ++i) {
      std::string id = MustIn(Source("p" + std::to_string(i) + ".png",
                                     libtest::kPNG + std::to_string(i)))
                           .Item.ID;
      items_.push_back(id);
      for (int n = 2; n <= 4; ++n) {
        Version v = Add(id, std::string(static_cast<size_t>(n), 'x'));
        if (n == 3) Exec("UPDATE versions SET kept = 1 WHERE id = ?", v.ID);
      }
    }
    trashed_item_ = MustIn(Source("t.png", libtest::kPNG + "t")).Item.ID;
    Add(trashed_item_, "trash");
    Exec("UPDATE items SET deleted_at = 1 WHERE id = ?", trashed_item_);
  }
  Version Add(const std::string& id, const std::string& data) {
    VersionOptions o;
    o.Plugin = "tool";
    o.Label = "out";
    auto v = AddVersion(L(), kCtx, id, Source("out.png", data), o);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? *v : Version{};
  }
  void Exec(const std::string& sql, const std::string& id) {
    ASSERT_TRUE(internal::Writer(L()).Exec(kCtx, sql, {sqlitedb::Value(id)}));
  }
  std::vector<std::string> Left() {
    std::vector<std::string> out;
    for (const auto& r : Rows("SELECT item_id, n FROM versions ORDER BY "
                              "item_id, n")) {
      std::string id = sqlitedb::AsString(r[0]);
      std::string who = id == trashed_item_ ? "t" : id == items_[0] ? "a" : "b";
      out.push_back(who + std::to_string(sqlitedb::AsInt(r[1])));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::string> items_;
  std::string trashed_item_;
  std::vector<std::string> trashed_;
  std::set<std::string> refuse_;
  TrashFunc trash_ = [this](const std::string& path) -> core::Result<void> {
    if (refuse_.contains(core::Base(path))) {
      return core::Fail(core::Error("refused"));
    }
    trashed_.push_back(core::Base(path));
    fs::remove(path);
    return {};
  };
};

TEST_F(DeleteOtherVersionsTest, OnlyUnneededVersionsOfLiveItemsGo) {
  // Versions 2 and 4 of each live item; 1 is the file and "original", 3 is
  // kept, and the item in the Trash keeps all of its.
  auto r = DeleteOtherVersions(L(), kCtx, trash_);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Count, 4);
  EXPECT_EQ(r->Bytes, 2 * (2 + 4));
  EXPECT_EQ(trashed_.size(), 4u);
  EXPECT_EQ(Left(),
            (std::vector<std::string>{"a1", "a3", "b1", "b3", "t1", "t2"}));
}

TEST_F(DeleteOtherVersionsTest, NothingHappensWithoutATrash) {
  auto r = DeleteOtherVersions(L(), kCtx, nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, DeletedVersions{});
  EXPECT_EQ(Left().size(), 8u + 2u);
}

TEST_F(DeleteOtherVersionsTest, VersionsHeldByAnotherPassAreLeftAlone) {
  std::vector<std::string> ids;
  for (const auto& row : Rows("SELECT id FROM versions WHERE n IN (2, 4)")) {
    ids.push_back(sqlitedb::AsString(row[0]));
  }
  (void)pruningMark(L(), ids);
  auto r = DeleteOtherVersions(L(), kCtx, trash_);
  pruningUnmark(L(), ids);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r, DeletedVersions{});
  EXPECT_TRUE(trashed_.empty());
}

TEST_F(DeleteOtherVersionsTest, ATrashThatRefusesEverythingIsAnError) {
  for (const auto& row :
       Rows("SELECT rel_path FROM versions WHERE n IN (2, 4)")) {
    refuse_.insert(core::Base(sqlitedb::AsString(row[0])));
  }
  auto r = DeleteOtherVersions(L(), kCtx, trash_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "library: the versions could not be moved to the Trash");
  EXPECT_EQ(Left().size(), 10u);
}

}  // namespace
}  // namespace lumbra::library
