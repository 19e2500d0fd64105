#include "library/ingest/versions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "contenthash/contenthash.h"
#include "core/paths.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/versions_internal.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

const core::Context& kCtx = libtest::kIngestCtx;

TEST(VersionSlugTest, LabelsBecomeShortAsciiSlugs) {
  struct Case {
    std::string label;
    std::string slug;
  } cases[] = {
      {"  Compressed (WebP)  ", "compressed-webp"},
      {"Crop 16:9", "crop-16-9"},
      {"\xe5\x8e\x8b\xe7\xbc\xa9", "edit"},  // only Chinese characters
      {"", "edit"},
      {"--!!--", "edit"},
      {"a very long label for the version", "a-very-long-label-for-th"},
      {"before edit", "before-edit"},
      {"x-", "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(versionSlug(c.label), c.slug) << c.label;
  }
  EXPECT_EQ(versionFileName(2, "Crop 16:9", "png"), "v2-crop-16-9.png");
  EXPECT_EQ(versionFileName(3, "x", ""), "v3-x");
}

class VersionsTest : public libtest::IngestTest {
 protected:
  VersionsTest() {
    it_ = MustIn(Source("photo.png", libtest::kPNG)).Item;
    dir_ = L().ItemDir(it_.ID);
    off_files_ = core::On<FileChanged>(
        &bus_, [this](const FileChanged& ev) { files_.push_back(ev.ID); });
  }
  ~VersionsTest() override { off_files_(); }

  Item Now() { return *ItemOn(internal::Writer(L()), kCtx, it_.ID); }
  std::vector<Version> Vs() {
    auto vs = Versions(L(), kCtx, it_.ID);
    EXPECT_TRUE(vs) << vs.error().Message();
    return vs ? *vs : std::vector<Version>{};
  }
  Version Add(const std::string& name, const std::string& data,
              VersionOptions o = {}) {
    auto v = AddVersion(L(), kCtx, it_.ID, Source(name, data), o);
    EXPECT_TRUE(v) << v.error().Message();
    return v ? *v : Version{};
  }
  std::vector<std::string> VersionFiles() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ + "/versions", ec)) {
      out.push_back(e.path().filename());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  Item it_;
  std::string dir_;
  std::vector<std::string> files_;  // FileChanged ids
  core::Unsubscribe off_files_;
};

TEST_F(VersionsTest, TheFirstVersionRecordsTheOriginalAndLeavesTheFile) {
  Advance(std::chrono::seconds(5));
  VersionOptions o;
  o.Label = " Compressed (WebP) ";
  o.Plugin = "compress";
  o.Params = R"({"q":80})";
  o.Width = 8;
  Version v = Add("Photo.WEBP", "webp bytes", o);
  EXPECT_EQ(v.N, 2);
  EXPECT_EQ(v.FileName, "v2-compressed-webp.webp");
  EXPECT_EQ(v.RelPath, "versions/v2-compressed-webp.webp");
  EXPECT_EQ(v.Ext, "webp");
  EXPECT_EQ(v.Hash, contenthash::HashBytes("webp bytes"));
  EXPECT_EQ(v.Size, 10);
  EXPECT_EQ(VersionFiles(), std::vector<std::string>{v.FileName});
  EXPECT_EQ(testutil::ReadFile(dir_ + "/" + v.RelPath), "webp bytes");

  std::vector<Version> vs = Vs();
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0].N, 1);
  EXPECT_EQ(vs[0].Label, "original");
  EXPECT_EQ(vs[0].RelPath, it_.RelPath);
  EXPECT_EQ(vs[0].CreatedAt, it_.AddedAt);
  EXPECT_TRUE(vs[0].Primary);
  EXPECT_EQ(vs[1].Label, "Compressed (WebP)");
  EXPECT_EQ(vs[1].Plugin, "compress");
  EXPECT_EQ(vs[1].Params, R"({"q":80})");
  EXPECT_FALSE(vs[1].Primary);
  EXPECT_EQ(Now().Hash, it_.Hash) << "the item's file stays";
  EXPECT_TRUE(files_.empty());
  std::string sidecar = testutil::ReadFile(dir_ + "/item.json");
  EXPECT_NE(sidecar.find("v2-compressed-webp.webp"), std::string::npos);
}

TEST_F(VersionsTest, SourcesOtherThanRegularFilesAreRefused) {
  fs::create_directories(src_ + "/folder");
  ASSERT_EQ(::mkfifo((src_ + "/pipe").c_str(), 0644), 0);
  for (const std::string name : {"folder", "pipe"}) {
    auto v = AddVersion(L(), kCtx, it_.ID, src_ + "/" + name, {});
    ASSERT_FALSE(v) << name;
    EXPECT_TRUE(core::Is(v.error(), core::ErrInvalidRequest)) << name;
  }
  // A link is followed; a name without a dot gives no extension.
  std::string target = Source("target.txt", "bytes");
  fs::create_symlink(target, src_ + "/link");
  auto v = AddVersion(L(), kCtx, it_.ID, src_ + "/link", {});
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(v->FileName, "v2-edit");
  EXPECT_EQ(v->Ext, "");
  EXPECT_EQ(VersionFiles(), std::vector<std::string>{"v2-edit"});
}

TEST_F(VersionsTest, AMovedSourceIsGoneOnlyOnceItsVersionStands) {
  std::string src = Source("moved.png", "moved bytes");
  VersionOptions o;
  o.Move = true;
  ASSERT_TRUE(AddVersion(L(), kCtx, it_.ID, src, o));
  EXPECT_FALSE(fs::exists(src));
  // A failing insert puts a moved source back and leaves nothing behind.
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx,
      "CREATE TRIGGER no_versions BEFORE INSERT ON versions BEGIN "
      "SELECT RAISE(ABORT, 'refused'); END"));
  std::string again = Source("again.png", "again");
  auto v = AddVersion(L(), kCtx, it_.ID, again, o);
  ASSERT_FALSE(v);
  EXPECT_NE(v.error().Message().find("version"), std::string::npos);
  EXPECT_EQ(testutil::ReadFile(again), "again");
  EXPECT_EQ(VersionFiles(), std::vector<std::string>{"v2-edit.png"});
}

TEST_F(VersionsTest, AFileLeftWithoutItsRowIsNeverOverwritten) {
  Add("a.png", "a");  // versions 1 and 2
  testutil::WriteFile(dir_ + "/versions/v3-edit.png", "left by a crash");
  Version v = Add("b.png", "b");
  EXPECT_EQ(v.N, 4);
  EXPECT_EQ(testutil::ReadFile(dir_ + "/versions/v3-edit.png"),
            "left by a crash");
  EXPECT_EQ(testutil::ReadFile(dir_ + "/versions/v4-edit.png"), "b");
}

TEST_F(VersionsTest, SetPrimaryExchangesTheFileAndMarksItKept) {
  Version v = Add("big.png", libtest::kPNG + "bigger");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx,
      "UPDATE items SET thumb_state = 'ready', thumb_ext = 'jpg', meta = "
      "'{}', ai_state = 'done' WHERE id = ?",
      {sqlitedb::Value(it_.ID)}));
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx,
      "INSERT INTO ai_runs (item_id, task, model_fp, status, updated_at) "
      "VALUES (?, 'read', 'm', 'ok', 1)",
      {sqlitedb::Value(it_.ID)}));
  std::string thumb = L().ThumbBase(it_.ID) + ".jpg";
  fs::create_directories(core::Dir(thumb));
  testutil::WriteFile(thumb, "thumbnail of the former file");
  size_t before = Events().size();
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, v.ID));
  EXPECT_FALSE(fs::exists(thumb));
  Item now = Now();
  EXPECT_EQ(now.RelPath, v.RelPath);
  EXPECT_EQ(now.FileName, v.FileName);
  EXPECT_EQ(now.Hash, v.Hash);
  EXPECT_EQ(now.Kind, "image");
  EXPECT_EQ(now.Fingerprint, "");
  EXPECT_EQ(now.ThumbState, "pending");
  EXPECT_EQ(now.AIState, "pending");
  EXPECT_EQ(Count("SELECT count(*) FROM ai_runs"), 0);
  EXPECT_EQ(Count("SELECT kept FROM versions WHERE id = ?",
                  {sqlitedb::Value(v.ID)}),
            1);
  EXPECT_EQ(files_, std::vector<std::string>{it_.ID});
  EXPECT_EQ(Events().size(), before + 1);

  // Again: already the primary, nothing written, nothing announced.
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, v.ID));
  EXPECT_EQ(files_.size(), 1u);
  EXPECT_EQ(Events().size(), before + 1);

  auto missing = SetPrimary(L(), kCtx, it_.ID, "01ARZ3NDEKTSV4RRFFQ69G5FAV");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
}

TEST_F(VersionsTest, SetPrimaryRecordsAFileWithoutARowAsPrevious) {
  Version v = Add("two.png", "two");
  // The item's file loses its row, as an old library may have it.
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx, "DELETE FROM versions WHERE n = 1"));
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, v.ID));
  std::vector<Version> vs = Vs();
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[1].N, 3);
  EXPECT_EQ(vs[1].Label, "previous");
  EXPECT_EQ(vs[1].RelPath, it_.RelPath);
  EXPECT_TRUE(vs[0].Primary);
  // Back to the former file.
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, vs[1].ID));
  EXPECT_EQ(Now().RelPath, it_.RelPath);
}

TEST_F(VersionsTest, SetPrimaryRefusesAVersionWhoseFileIsGone) {
  Version v = Add("gone.png", "gone");
  fs::remove(dir_ + "/" + v.RelPath);
  auto r = SetPrimary(L(), kCtx, it_.ID, v.ID);
  ASSERT_FALSE(r);
  EXPECT_EQ(Now().RelPath, it_.RelPath);
  EXPECT_TRUE(files_.empty());
}

TEST_F(VersionsTest, SetPrimaryOfALinkedVersionTakesItsFingerprint) {
  Version v = Add("x.png", "x");
  std::string outside = Source("outside.png", "outside bytes");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx,
      "INSERT INTO versions (id, item_id, n, storage, abs_path, file_name, "
      "created_at) VALUES ('01ARZ3NDEKTSV4RRFFQ69G5FAV', ?, 9, 'linked', ?, "
      "'outside.png', 1)",
      {sqlitedb::Value(it_.ID), sqlitedb::Value(outside)}));
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, "01ARZ3NDEKTSV4RRFFQ69G5FAV"));
  EXPECT_EQ(Now().Fingerprint, *Fingerprint(outside));
  EXPECT_EQ(Now().AbsPath, outside);
  ASSERT_TRUE(SetPrimary(L(), kCtx, it_.ID, v.ID));
  EXPECT_EQ(Now().Fingerprint, "");
  // Deleting the linked version drops its row and never its file.
  ASSERT_TRUE(DeleteVersion(L(), kCtx, it_.ID, "01ARZ3NDEKTSV4RRFFQ69G5FAV",
                            nullptr));
  EXPECT_TRUE(fs::exists(outside));
}

TEST_F(VersionsTest, DeleteVersionTrashesOrDeletesAndNumbersComeBack) {
  Add("2.png", "2");
  Version v3 = Add("3.png", "3");
  Version v4 = Add("4.png", "4");
  auto primary = DeleteVersion(L(), kCtx, it_.ID, Vs()[0].ID, nullptr);
  ASSERT_FALSE(primary);
  EXPECT_EQ(primary.error().Message(),
            "version 1 is the item's file: choose another first: invalid "
            "request");
  EXPECT_EQ(Vs().size(), 4u);

  std::vector<std::string> trashed;
  TrashFunc refuses = [&](const std::string& p) -> core::Result<void> {
    trashed.push_back(core::Base(p));
    return core::Fail(core::Error("the Trash is full"));
  };
  ASSERT_TRUE(DeleteVersion(L(), kCtx, it_.ID, v4.ID, refuses));
  EXPECT_EQ(trashed, std::vector<std::string>{"v4-edit.png"});
  EXPECT_FALSE(fs::exists(dir_ + "/" + v4.RelPath)) << "deleted for good";
  EXPECT_EQ(Add("5.png", "5").N, 4) << "the highest number comes back";

  TrashFunc takes = [&](const std::string& p) -> core::Result<void> {
    trashed.push_back(core::Base(p));
    fs::remove(p);
    return {};
  };
  ASSERT_TRUE(DeleteVersion(L(), kCtx, it_.ID, v3.ID, takes));
  EXPECT_EQ(trashed.back(), "v3-edit.png");
  EXPECT_EQ(VersionFiles(),
            (std::vector<std::string>{"v2-edit.png", "v4-edit.png"}));
  auto again = DeleteVersion(L(), kCtx, it_.ID, v3.ID, takes);
  ASSERT_FALSE(again);
  EXPECT_TRUE(core::Is(again.error(), core::ErrNotFound));
}

}  // namespace
}  // namespace lumbra::library
