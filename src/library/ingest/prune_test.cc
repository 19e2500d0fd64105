#include "library/ingest/prune.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/format.h"
#include "core/paths.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/prune_internal.h"
#include "library/ingest/versions.h"
#include "library/library_internal.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

const core::Context& kCtx = libtest::kIngestCtx;

// An item whose file is version 1 "original" and whose versions 2 to 5 one
// tool made, version 3 once made the item's file (kept).
class PruneTest : public libtest::IngestTest {
 protected:
  PruneTest() {
    it_ = MustIn(Source("photo.png", libtest::kPNG)).Item;
    dir_ = L().ItemDir(it_.ID);
    for (int n = 2; n <= 5; ++n) v_[n] = Add("tool", n);
    EXPECT_TRUE(internal::Writer(L()).Exec(
        kCtx, "UPDATE versions SET kept = 1 WHERE id = ?",
        {sqlitedb::Value(v_[3].ID)}));
  }

  Version Add(const std::string& plugin, int n) {
    VersionOptions o;
    o.Plugin = plugin;
    o.Label = "out";
    auto v = AddVersion(L(), kCtx, it_.ID,
                        Source("out.png", "output " + std::to_string(n)), o);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? *v : Version{};
  }
  core::Result<std::vector<Version>> Prune(int keep,
                                           const std::string& tool = "tool") {
    return PruneVersions(L(), kCtx, it_.ID, tool, keep, trash_);
  }
  std::vector<int64_t> Numbers() {
    auto vs = Versions(L(), kCtx, it_.ID);
    EXPECT_TRUE(vs) << vs.error().Message();
    return vs ? NumbersOf(*vs) : std::vector<int64_t>{};
  }
  static std::vector<int64_t> NumbersOf(const std::vector<Version>& vs) {
    std::vector<int64_t> out;
    for (const Version& v : vs) out.push_back(v.N);
    return out;
  }

  Item it_;
  std::string dir_;
  Version v_[6];
  std::vector<std::string> trashed_;       // base names, in order
  std::set<std::string> refuse_;           // base names the Trash refuses
  std::function<void(const std::string&)> during_;  // runs in each move
  TrashFunc trash_ = [this](const std::string& path) -> core::Result<void> {
    if (during_) during_(path);
    std::string base = core::Base(path);
    if (refuse_.contains(base)) return core::Fail(core::Error("refused"));
    trashed_.push_back(base);
    fs::remove(path);
    return {};
  };
};

TEST_F(PruneTest, OnlyTheToolsOlderUnkeptVersionsGo) {
  auto r = Prune(2);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(NumbersOf(*r), std::vector<int64_t>{2});
  EXPECT_EQ(trashed_, std::vector<std::string>{"v2-out.png"});
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 3, 4, 5}));
  EXPECT_EQ(Events().back().IDs, std::vector<std::string>{it_.ID});
  std::string sidecar = testutil::ReadFile(dir_ + "/item.json");
  EXPECT_EQ(sidecar.find("v2-out.png"), std::string::npos);
}

TEST_F(PruneTest, NothingIsPrunedWithoutAPositiveKeepAToolOrATrash) {
  for (int keep : {0, -1}) {
    auto r = Prune(keep);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
  }
  ASSERT_TRUE(Prune(1, "")->empty());
  ASSERT_TRUE(PruneVersions(L(), kCtx, it_.ID, "tool", 1, nullptr)->empty());
  EXPECT_TRUE(trashed_.empty());
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST_F(PruneTest, OtherToolsLinkedVersionsAndTheFileAreNeverCandidates) {
  Version other = Add("other", 6);
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx,
      "INSERT INTO versions (id, item_id, n, storage, abs_path, plugin, "
      "created_at) VALUES ('01ARZ3NDEKTSV4RRFFQ69G5FAV', ?, 7, 'linked', "
      "'/elsewhere/x.png', 'tool', 1)",
      {sqlitedb::Value(it_.ID)}));
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, v_[2].ID));  // now kept
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx, "UPDATE versions SET kept = 0 WHERE id = ?",
      {sqlitedb::Value(v_[2].ID)}));  // the file, yet not kept
  auto r = Prune(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(NumbersOf(*r), std::vector<int64_t>{4});
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 2, 3, 5, 6, 7}));
  EXPECT_TRUE(fs::exists(dir_ + "/" + other.RelPath));
}

TEST_F(PruneTest, AFileGoneByHandLosesItsRowWithoutTheTrash) {
  fs::remove(dir_ + "/" + v_[2].RelPath);
  auto r = Prune(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(NumbersOf(*r), (std::vector<int64_t>{4, 2}));
  EXPECT_EQ(trashed_, std::vector<std::string>{"v4-out.png"});
}

TEST_F(PruneTest, AVersionTheTrashRefusesKeepsItsRow) {
  refuse_.insert("v4-out.png");
  auto r = Prune(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(NumbersOf(*r), std::vector<int64_t>{2});
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 3, 4, 5}));
  EXPECT_TRUE(fs::exists(dir_ + "/" + v_[4].RelPath));
}

TEST_F(PruneTest, AVersionOnItsWayToTheTrashCannotBecomeTheFile) {
  refuse_.insert("v2-out.png");
  std::string while_held;
  during_ = [&](const std::string& path) {
    if (core::Base(path) != "v2-out.png") return;
    auto r = SetPrimary(L(), kCtx, it_.ID, v_[2].ID);
    while_held = r ? "ok" : r.error().Message();
  };
  ASSERT_TRUE(Prune(2));
  EXPECT_EQ(while_held,
            "version v2-out.png: library: the version is being moved to the "
            "Trash: busy");
  EXPECT_TRUE(core::Is(
      core::Errorf("x: %w", ErrVersionPruning()), core::ErrBusy));
  // The pass is over and the version survived: now it may.
  during_ = nullptr;
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, v_[2].ID));
}

TEST_F(PruneTest, ASecondPassLeavesWhatTheFirstHoldsAlone) {
  std::vector<int64_t> inner;
  during_ = [&](const std::string&) {
    if (!inner.empty()) return;
    inner.push_back(0);
    auto r = Prune(1);  // would take 4 and 2 as well
    ASSERT_TRUE(r);
    inner = NumbersOf(*r);
  };
  auto outer = Prune(2);
  ASSERT_TRUE(outer);
  EXPECT_EQ(NumbersOf(*outer), std::vector<int64_t>{2});
  EXPECT_EQ(inner, std::vector<int64_t>{4});
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 3, 5}));
}

TEST_F(PruneTest, AnItemDeletedMeanwhileIsSkipped) {
  during_ = [&](const std::string&) {
    ASSERT_TRUE(internal::Writer(L()).Exec(
        kCtx, "DELETE FROM items WHERE id = ?", {sqlitedb::Value(it_.ID)}));
  };
  auto r = Prune(2);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(r->empty());
}

TEST_F(PruneTest, ACancelledPassStillRemovesTheRowsOfFilesMoved) {
  auto [ctx, cancel] = core::WithCancel(kCtx);
  during_ = [&](const std::string&) { cancel(); };
  auto r = PruneVersions(L(), ctx, it_.ID, "tool", 1, trash_);
  ASSERT_TRUE(r);
  EXPECT_EQ(NumbersOf(*r), std::vector<int64_t>{4});
  EXPECT_EQ(Numbers(), (std::vector<int64_t>{1, 2, 3, 5}));
}

TEST_F(PruneTest, RemovableIsTheFilterOfEveryOtherVersion) {
  Version v{.Storage = "managed"};
  EXPECT_TRUE(removable(v));
  for (auto spoil : std::vector<std::function<void(Version&)>>{
           [](Version& x) { x.Primary = true; },
           [](Version& x) { x.Kept = true; },
           [](Version& x) { x.Storage = "linked"; },
           [](Version& x) { x.Label = "original"; }}) {
    Version w = v;
    spoil(w);
    EXPECT_FALSE(removable(w));
  }
}

}  // namespace
}  // namespace lumbra::library
