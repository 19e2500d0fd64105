#include "library/ingest/save_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "contenthash/contenthash.h"
#include "core/paths.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/ingest/save_text_internal.h"
#include "library/ingest/versions.h"
#include "library/library_internal.h"
#include "library/model/hash.h"
#include "library/model/item_reads.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;

const core::Context& kCtx = libtest::kIngestCtx;

class SaveTextTest : public libtest::IngestTest {
 protected:
  SaveTextTest() {
    off_files_ = core::On<FileChanged>(
        &bus_, [this](const FileChanged& ev) { files_.push_back(ev.ID); });
  }
  ~SaveTextTest() override { off_files_(); }

  Item Note(const std::string& name = "note.md",
            const std::string& text = "# old\n") {
    Item it = MustIn(Source(name, text)).Item;
    dir_ = L().ItemDir(it.ID);
    return it;
  }
  Item Now(const Item& it) {
    return *ItemOn(internal::Writer(L()), kCtx, it.ID);
  }
  std::vector<Version> Vs(const Item& it) {
    return *Versions(L(), kCtx, it.ID);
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

  std::string dir_;
  std::vector<std::string> files_;
  core::Unsubscribe off_files_;
};

TEST_F(SaveTextTest, SavesKeepEveryFormerText) {
  Item it = Note();
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx,
      "UPDATE items SET thumb_state = 'ready', ai_state = 'done' WHERE id = ?",
      {sqlitedb::Value(it.ID)}));
  std::string thumb = L().ThumbBase(it.ID) + ".png";
  fs::create_directories(core::Dir(thumb));
  testutil::WriteFile(thumb, "thumbnail of the old text");
  Advance(std::chrono::seconds(3));
  auto v = SaveText(L(), kCtx, it.ID, "# new\n", it.Hash);
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_FALSE(fs::exists(thumb));
  EXPECT_EQ(v->N, 1);
  EXPECT_EQ(v->Label, "original");
  EXPECT_EQ(v->FileName, "v1-original.md");
  EXPECT_EQ(v->Hash, it.Hash);
  EXPECT_EQ(v->Size, 6);
  EXPECT_EQ(VersionFiles(), std::vector<std::string>{"v1-original.md"});
  EXPECT_EQ(testutil::ReadFile(dir_ + "/versions/v1-original.md"), "# old\n");
  EXPECT_EQ(testutil::ReadFile(L().FilePath(it)), "# new\n");
  std::vector<Version> vs = Vs(it);
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0].Label, "original");
  EXPECT_FALSE(vs[0].Primary);
  EXPECT_EQ(vs[1].N, 2);
  EXPECT_EQ(vs[1].Label, "edited");
  EXPECT_TRUE(vs[1].Primary);
  EXPECT_EQ(vs[1].Hash, contenthash::HashBytes("# new\n"));
  Item now = Now(it);
  EXPECT_EQ(now.Hash, contenthash::HashBytes("# new\n"));
  EXPECT_EQ(now.Size, 6);
  EXPECT_EQ(now.ThumbState, "pending");
  EXPECT_EQ(now.AIState, "pending");
  EXPECT_EQ(now.UpdatedAt, core::FromUnixMilli(now_ms_.load()));
  EXPECT_EQ(files_, std::vector<std::string>{it.ID});
  EXPECT_EQ(Events().back().IDs, std::vector<std::string>{it.ID});
  EXPECT_NE(testutil::ReadFile(dir_ + "/item.json").find("v1-original.md"),
            std::string::npos);

  auto second = SaveText(L(), kCtx, it.ID, "# newer, longer\n", "");
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ(second->N, 3);
  EXPECT_EQ(second->FileName, "v3-before-edit.md");
  EXPECT_EQ(testutil::ReadFile(dir_ + "/versions/v3-before-edit.md"),
            "# new\n");
  vs = Vs(it);
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_TRUE(vs[1].Primary);
  EXPECT_EQ(vs[1].Size, 16);
  EXPECT_EQ(vs[1].Hash, contenthash::HashBytes("# newer, longer\n"));
  EXPECT_EQ(files_.size(), 2u);
}

TEST_F(SaveTextTest, AStaleOpenedHashChangesNothing) {
  Item it = Note();
  size_t events = Events().size();
  auto v = SaveText(L(), kCtx, it.ID, "# new\n",
                    contenthash::HashBytes("what the editor read"));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(),
            "library: the file changed since it was opened: busy");
  EXPECT_TRUE(core::Is(v.error(), core::ErrBusy));
  EXPECT_EQ(testutil::ReadFile(L().FilePath(it)), "# old\n");
  EXPECT_TRUE(Vs(it).empty());
  EXPECT_TRUE(VersionFiles().empty());
  EXPECT_EQ(Now(it), it);
  EXPECT_TRUE(files_.empty());
  EXPECT_EQ(Events().size(), events);
}

TEST_F(SaveTextTest, NamesWithoutADotOrInUpperCase) {
  struct Case {
    std::string name;
    std::string version;
    std::string ext;
  } cases[] = {{"README", "v1-original", ""},
               {"LOG.TXT", "v1-original.txt", "txt"}};
  for (const Case& c : cases) {
    Item it = Note(c.name, "text of " + c.name);
    auto v = SaveText(L(), kCtx, it.ID, "new", "");
    ASSERT_TRUE(v) << c.name << ": " << v.error().Message();
    EXPECT_EQ(v->FileName, c.version);
    EXPECT_EQ(v->Ext, c.ext);
  }
}

TEST_F(SaveTextTest, RefusedBeforeAnythingIsCopied) {
  Item trashed = Note("a.md", "a");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      kCtx, "UPDATE items SET deleted_at = 5 WHERE id = ?",
      {sqlitedb::Value(trashed.ID)}));
  auto r = SaveText(L(), kCtx, trashed.ID, "x", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "item " + trashed.ID + " is in the trash: invalid request");
  EXPECT_FALSE(fs::exists(dir_ + "/versions"));

  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  Item out = MustIn(Source("outside.md", "outside"), linked).Item;
  L().SetTrust(TrustAsk);
  r = SaveText(L(), kCtx, out.ID, "x", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "library: the file is outside the library, which is not trusted: "
            "invalid request");
  EXPECT_EQ(testutil::ReadFile(src_ + "/outside.md"), "outside");
  EXPECT_FALSE(fs::exists(L().ItemDir(out.ID) + "/versions"));
}

TEST_F(SaveTextTest, ALinkedLinkIsWrittenAtItsTarget) {
  std::string target = Source("real.txt", "before");
  struct stat before;
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  fs::create_symlink(target, src_ + "/link.txt");
  IngestOptions linked;
  linked.Storage = std::string(kLinked);
  Item it = MustIn(src_ + "/link.txt", linked).Item;
  dir_ = L().ItemDir(it.ID);
  auto v = SaveText(L(), kCtx, it.ID, "after!", "");
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_TRUE(fs::is_symlink(src_ + "/link.txt"));
  EXPECT_EQ(testutil::ReadFile(target), "after!");
  struct stat after;
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "overwritten in place";
  EXPECT_EQ(testutil::ReadFile(dir_ + "/versions/" + v->FileName), "before");
  Item now = Now(it);
  EXPECT_EQ(now.AbsPath, it.AbsPath);
  EXPECT_EQ(now.Fingerprint, *Fingerprint(target));
}

TEST_F(SaveTextTest, AFailedUpdatePutsTheFormerBytesBack) {
  for (std::string storage : {"managed", "linked"}) {
    IngestOptions o;
    o.Storage = storage;
    Item it = MustIn(Source(storage + ".md", "former " + storage), o).Item;
    dir_ = L().ItemDir(it.ID);
    ASSERT_TRUE(internal::Writer(L()).Exec(
        kCtx,
        "CREATE TRIGGER no_save BEFORE UPDATE OF file_mtime ON items BEGIN "
        "SELECT RAISE(ABORT, 'refused'); END"));
    auto r = SaveText(L(), kCtx, it.ID, "lost?", "");
    ASSERT_FALSE(r) << storage;
    EXPECT_NE(r.error().Message().find("save " + it.ID), std::string::npos);
    EXPECT_EQ(testutil::ReadFile(L().FilePath(it)), "former " + storage);
    EXPECT_TRUE(VersionFiles().empty()) << storage;
    EXPECT_TRUE(Vs(it).empty());
    EXPECT_EQ(Now(it).Hash, it.Hash);
    ASSERT_TRUE(internal::Writer(L()).Exec(kCtx, "DROP TRIGGER no_save"));
  }
  EXPECT_TRUE(files_.empty());
}

TEST_F(SaveTextTest, AFileLeftWithTheNextNameIsNotOverwritten) {
  Item it = Note();
  fs::create_directories(dir_ + "/versions");
  testutil::WriteFile(dir_ + "/versions/v1-original.md", "left behind");
  auto r = SaveText(L(), kCtx, it.ID, "# new\n", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "version v1-original.md is there already: busy");
  EXPECT_EQ(testutil::ReadFile(dir_ + "/versions/v1-original.md"),
            "left behind");
  EXPECT_EQ(testutil::ReadFile(L().FilePath(it)), "# old\n");

  // The copy of a save killed before it wrote the item's file holds the
  // current text: the next save makes it again.
  testutil::WriteFile(dir_ + "/versions/v1-original.md", "# old\n");
  auto again = SaveText(L(), kCtx, it.ID, "# new\n", "");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->FileName, "v1-original.md");
  EXPECT_EQ(testutil::ReadFile(L().FilePath(it)), "# new\n");
}

TEST_F(SaveTextTest, WritesKeepTheFilesIdentityOrReplaceIt) {
  std::string path = Source("w.txt", "old");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  struct stat a, b;
  ASSERT_EQ(::stat(path.c_str(), &a), 0);
  ASSERT_TRUE(writeOver(path, "over"));
  ASSERT_EQ(::stat(path.c_str(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  ASSERT_TRUE(writeInPlace(path, "in place"));
  ASSERT_EQ(::stat(path.c_str(), &b), 0);
  EXPECT_NE(a.st_ino, b.st_ino);
  EXPECT_EQ(b.st_mode & 0777, 0600u);
  EXPECT_EQ(testutil::ReadFile(path), "in place");
  // Neither makes a file that is not there.
  EXPECT_FALSE(writeOver(src_ + "/none", "x"));
  EXPECT_FALSE(writeInPlace(src_ + "/none", "x"));
  EXPECT_FALSE(fs::exists(src_ + "/none"));
}

}  // namespace
}  // namespace lumbra::library
