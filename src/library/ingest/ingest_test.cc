#include "library/ingest/ingest.h"
#include "library/ingest/ingest_internal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <latch>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "contenthash/contenthash.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/utf8.h"
#include "diskguard/low_error.h"
#include "library/library_internal.h"
#include "library/model/clone.h"
#include "library/model/clone_internal.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/model/item_row.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
namespace sqlitedb = store::sqlitedb;
using libtest::IngestTest;
using libtest::kPNG;

using core::Exists;

// A folder row the ingest may put items into.
void MakeFolder(Library& lib, const std::string& id,
                const std::string& auto_tags = "[]") {
  auto r = internal::Writer(lib).Exec(
      libtest::kIngestCtx,
      "INSERT INTO folders (id, name, auto_tags, created_at, updated_at) "
      "VALUES (?, ?, ?, 1, 1)",
      {sqlitedb::Value(id), sqlitedb::Value("F " + id),
       sqlitedb::Value(auto_tags)});
  ASSERT_TRUE(r) << r.error().Message();
}

TEST_F(IngestTest, CopiesTheFileAndWritesItsSidecarAndRow) {
  std::string path = Source("photo.JPG", kPNG);
  IngestResult res = MustIn(path);
  const Item& it = res.Item;
  ASSERT_FALSE(it.ID.empty());
  EXPECT_FALSE(res.Existing);
  std::string dir = L().Dir() + "/items/" + it.ID;
  EXPECT_EQ(testutil::ReadFile(dir + "/photo.JPG"), kPNG);
  EXPECT_EQ(testutil::ReadFile(path), kPNG) << "the source stays";
  EXPECT_EQ(it.Kind, "image");
  EXPECT_EQ(it.Ext, "jpg");
  EXPECT_EQ(it.Name, "photo");
  EXPECT_EQ(it.FileName, "photo.JPG");
  EXPECT_EQ(it.RelPath, "photo.JPG");
  EXPECT_EQ(it.Storage, "managed");
  EXPECT_EQ(it.Size, static_cast<int64_t>(kPNG.size()));
  EXPECT_EQ(it.AddedAt, core::FromUnixMilli(now_ms_));
  EXPECT_EQ(it.ThumbState, "pending");

  std::string hash =
      Text("SELECT hash FROM items WHERE id = ?", {sqlitedb::Value(it.ID)});
  EXPECT_TRUE(std::regex_match(hash, std::regex("sha256:[0-9a-f]{64}")))
      << hash;
  EXPECT_EQ(hash, contenthash::HashBytes(kPNG));
  EXPECT_EQ(
      Text("SELECT meta FROM items WHERE id = ?", {sqlitedb::Value(it.ID)}),
      "");

  auto side = core::ParseJSON(testutil::ReadFile(dir + "/item.json"));
  ASSERT_TRUE(side) << side.error().Message();
  EXPECT_EQ((*side)["version"], 1);
  ASSERT_TRUE((*side)["item"].is_object());
  const auto& item = (*side)["item"];
  EXPECT_EQ(item["id"], it.ID);
  EXPECT_EQ(item["kind"], "image");
  EXPECT_EQ(item["fileName"], "photo.JPG");
  EXPECT_EQ(item["relPath"], "photo.JPG");
  EXPECT_EQ(item["storage"], "managed");
  EXPECT_EQ(item["hash"], hash);

  // Nothing else lies in the item folder: no temporary copy is left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"item.json", "photo.JPG"}));

  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "items");
  EXPECT_EQ(events[0].IDs, std::vector<std::string>{it.ID});
}

TEST_F(IngestTest, TheSameContentAgainGivesTheExistingItem) {
  IngestResult first = MustIn(Source("a.png", kPNG));
  IngestResult again = MustIn(Source("b.png", kPNG));
  EXPECT_TRUE(again.Existing);
  EXPECT_EQ(again.Item.ID, first.Item.ID);
  EXPECT_EQ(ItemFolders().size(), 1u);
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);

  IngestOptions dup;
  dup.AllowDuplicate = true;
  IngestResult second = MustIn(Source("c.png", kPNG), dup);
  EXPECT_FALSE(second.Existing);
  EXPECT_NE(second.Item.ID, first.Item.ID);
  EXPECT_EQ(ItemFolders().size(), 2u);
}

TEST_F(IngestTest, ADuplicateInTheTrashIsFoundAndAMergeRestoresIt) {
  IngestResult first = MustIn(Source("a.png", kPNG));
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx, "UPDATE items SET deleted_at = 5 WHERE id = ?",
      {sqlitedb::Value(first.Item.ID)}));
  MakeFolder(L(), "F1");

  IngestOptions plain;
  IngestResult found = MustIn(Source("b.png", kPNG), plain);
  EXPECT_TRUE(found.Existing);
  EXPECT_EQ(found.Item.ID, first.Item.ID);
  EXPECT_TRUE(found.Item.InTrash()) << "without Merge nothing is written";
  EXPECT_FALSE(found.Merged.has_value());

  IngestOptions merge;
  merge.Merge = true;
  merge.Tags = {"Red", "red "};
  merge.Folders = {"F1", "missing"};
  merge.Note = "from the web";
  IngestResult merged = MustIn(Source("c.png", kPNG), merge);
  EXPECT_TRUE(merged.Existing);
  ASSERT_TRUE(merged.Merged.has_value());
  EXPECT_TRUE(merged.Merged->Restored);
  EXPECT_EQ(merged.Merged->Tags, std::vector<std::string>{"Red"});
  EXPECT_EQ(merged.Merged->Folders, std::vector<std::string>{"F1"});
  EXPECT_TRUE(merged.Merged->Note);
  EXPECT_FALSE(merged.Item.InTrash());
  EXPECT_EQ(merged.Item.Note, "from the web");
  EXPECT_EQ(merged.Item.TagsText, "Red");
  EXPECT_EQ(ItemFolders().size(), 1u);
}

TEST_F(IngestTest, TwoIngestsOfOneFileAtOnceGiveOneItem) {
  L();
  for (int round = 0; round < 8; ++round) {
    std::string path = Source("same" + std::to_string(round) + ".txt",
                              "content of round " + std::to_string(round));
    std::latch start(2);
    core::Result<IngestResult> results[2] = {core::Fail(core::Error("unset")),
                                             core::Fail(core::Error("unset"))};
    {
      std::jthread a([&] {
        start.arrive_and_wait();
        results[0] = In(path);
      });
      std::jthread b([&] {
        start.arrive_and_wait();
        results[1] = In(path);
      });
    }
    ASSERT_TRUE(results[0]) << results[0].error().Message();
    ASSERT_TRUE(results[1]) << results[1].error().Message();
    EXPECT_EQ(results[0]->Item.ID, results[1]->Item.ID);
    EXPECT_EQ(results[0]->Existing + results[1]->Existing, 1)
        << "round " << round;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 8);
  EXPECT_EQ(ItemFolders().size(), 8u);
}

TEST_F(IngestTest, ReservedAndDotNamesAreStoredApart) {
  struct Case {
    std::string file;
    std::string stored;
    std::string name;
    std::string ext;
  };
  const Case kCases[] = {
      {"item.json", "_item.json", "item", "json"},
      {"ITEM.JSON", "_ITEM.JSON", "ITEM", "json"},
      {"versions", "_versions", "versions", ""},
      {"attachments", "_attachments", "attachments", ""},
      {".bashrc", "_.bashrc", ".bashrc", "bashrc"},
      {"notes.item.json.txt", "notes.item.json.txt", "notes.item.json", "txt"},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string content = "file number " + std::to_string(n++);
    IngestResult res = MustIn(Source(c.file, content));
    std::string dir = L().Dir() + "/items/" + res.Item.ID;
    EXPECT_EQ(res.Item.RelPath, c.stored);
    EXPECT_EQ(res.Item.FileName, c.file);
    EXPECT_EQ(res.Item.Name, c.name);
    EXPECT_EQ(res.Item.Ext, c.ext);
    EXPECT_EQ(testutil::ReadFile(dir + "/" + c.stored), content);
    auto side = core::ParseJSON(testutil::ReadFile(dir + "/item.json"));
    ASSERT_TRUE(side) << "item.json is still the sidecar";
    EXPECT_EQ((*side)["item"]["id"], res.Item.ID);
  }
}

TEST_F(IngestTest, OnlyRegularFilesComeIn) {
  std::string fifo = src_ + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::string folder = src_ + "/folder";
  fs::create_directories(folder);
  std::string target = Source("target.txt", "pointed at");
  std::string link = src_ + "/link.txt";
  fs::create_symlink(target, link);

  struct Case {
    std::string what;
    std::string path;
    bool no_follow;
    std::string error;  // a part of the error text
  };
  const Case kCases[] = {
      {"a pipe", fifo, false, "not a regular file"},
      {"a folder", folder, false, "not a regular file"},
      {"a link with NoFollow", link, true, "not a regular file"},
      // Read up to its NUL byte the path would name target.txt.
      {"a NUL byte in the path", target + std::string("\0.png", 5), false,
       "NUL byte"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    IngestOptions o;
    o.NoFollow = c.no_follow;
    auto r = In(c.path, o);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.error), std::string::npos)
        << r.error().Message();
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  }
  EXPECT_TRUE(ItemFolders().empty());

  // Without NoFollow the link brings in what it points to, under its name.
  IngestResult res = MustIn(link);
  EXPECT_EQ(res.Item.FileName, "link.txt");
  EXPECT_EQ(
      testutil::ReadFile(L().Dir() + "/items/" + res.Item.ID + "/link.txt"),
      "pointed at");
}

TEST_F(IngestTest, AnUnknownStorageIsRefused) {
  IngestOptions o;
  o.Storage = "cloud";
  auto r = In(Source("a.txt", "x"), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "ingest: storage \"cloud\": invalid request");
  EXPECT_TRUE(ItemFolders().empty());
}

TEST_F(IngestTest, AFailureInTheMiddleLeavesNothing) {
  L();
  MakeFolder(L(), "F1");
  struct Case {
    std::string what;
    DiskOps ops;
    std::string trigger;  // made before the ingest, dropped after it
    std::string error;    // a part of the error text
  };
  DiskOps full;
  full.clone = [](const std::string&,
                  const std::string&) -> core::Result<void> {
    return core::Fail(
        core::Error("no clones here").WithCause(core::ErrNotSupported));
  };
  full.room = [](std::string_view path, int64_t bytes) -> core::Result<void> {
    diskguard::LowError low;
    low.Path = std::string(path);
    low.Need = bytes;
    return core::Fail(low.ToError());
  };
  DiskOps broken = full;
  broken.room = [](std::string_view, int64_t) -> core::Result<void> {
    return {};
  };
  broken.progress = [](int64_t) {};
  broken.clone = [](const std::string&,
                    const std::string& target) -> core::Result<void> {
    // Half a file, then the volume goes away.
    testutil::WriteFile(target, "half");
    return core::Fail(core::Error("the volume went away"));
  };
  const Case kCases[] = {
      {"no room for the copy", full, "", "ingest "},
      {"the copy breaks off", broken, "", "ingest "},
      {"the row insert fails",
       {},
       "CREATE TRIGGER fail_items BEFORE INSERT ON items BEGIN SELECT "
       "RAISE(ABORT, 'no rows "
       "today'); END",
       "ingest data.bin: "},
      {"a tag link fails after the tags were made",
       {},
       "CREATE TRIGGER fail_links BEFORE INSERT ON item_tags BEGIN SELECT "
       "RAISE(ABORT, 'no "
       "links today'); END",
       "ingest data.bin: "},
      {"a folder link fails",
       {},
       "CREATE TRIGGER fail_folders BEFORE INSERT ON item_folders BEGIN SELECT "
       "RAISE(ABORT, "
       "'no folders today'); END",
       "ingest data.bin: "},
  };
  std::string path = Source("data.bin", "the bytes of the data");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (!c.trigger.empty()) {
      ASSERT_TRUE(internal::Writer(L()).Exec(libtest::kIngestCtx, c.trigger));
    }
    IngestOptions o;
    o.Tags = {"Alpha", "Beta"};
    o.Folders = {"F1"};
    o.Note = "a note";
    size_t events = Events().size();
    auto r = ingestWith(L(), libtest::kIngestCtx, path, o, c.ops);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.error), std::string::npos)
        << r.error().Message();
    if (c.what == "no room for the copy") {
      EXPECT_NE(core::As<diskguard::LowError>(r.error()), nullptr);
    }
    EXPECT_TRUE(ItemFolders().empty());
    EXPECT_EQ(Count("SELECT count(*) FROM items"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM tags"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM item_tags"), 0);
    EXPECT_EQ(Count("SELECT count(*) FROM item_folders"), 0);
    EXPECT_EQ(Events().size(), events) << "nothing announced";
    if (!c.trigger.empty()) {
      std::string name = c.trigger.substr(15, c.trigger.find(' ', 15) - 15);
      ASSERT_TRUE(internal::Writer(L()).Exec(libtest::kIngestCtx,
                                             "DROP TRIGGER " + name));
    }
  }
  // Nothing was left in the way of the next try.
  IngestOptions o;
  o.Tags = {"Alpha"};
  IngestResult res = MustIn(path, o);
  EXPECT_EQ(res.Item.TagsText, "Alpha");
}

TEST_F(IngestTest, TagsAreFoundWithoutCaseAndMadeOnce) {
  IngestOptions o;
  o.Tags = {"Cat", "cat", " Dog", ""};
  IngestResult res = MustIn(Source("a.txt", "one"), o);
  EXPECT_EQ(res.Item.TagsText, "Cat Dog");
  auto tags = Rows("SELECT name FROM tags ORDER BY name");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(sqlitedb::AsString(tags[0][0]), "Cat");
  EXPECT_EQ(sqlitedb::AsString(tags[1][0]), "Dog");
  EXPECT_EQ(Count("SELECT count(*) FROM item_tags WHERE item_id = ? AND source "
                  "= 'user' AND "
                  "state = 'accepted'",
                  {sqlitedb::Value(res.Item.ID)}),
            2);
  auto made = [&] {
    int n = 0;
    for (const auto& ev : Events()) n += ev.What == "tags" && ev.Made;
    return n;
  };
  EXPECT_EQ(made(), 1);
  EXPECT_NE(testutil::ReadFile(L().Dir() + "/tags.json").find("\"Cat\""),
            std::string::npos);
  auto side = core::ParseJSON(
      testutil::ReadFile(L().Dir() + "/items/" + res.Item.ID + "/item.json"));
  ASSERT_TRUE(side);
  EXPECT_EQ((*side)["tags"].size(), 2u);

  IngestOptions again;
  again.Tags = {"CAT"};
  again.TagSource = "import";
  IngestResult second = MustIn(Source("b.txt", "two"), again);
  EXPECT_EQ(second.Item.TagsText, "Cat");
  EXPECT_EQ(Count("SELECT count(*) FROM tags"), 2);
  EXPECT_EQ(made(), 1) << "no tag was made the second time";
  EXPECT_EQ(Text("SELECT source FROM item_tags WHERE item_id = ?",
                 {sqlitedb::Value(second.Item.ID)}),
            "import");
}

TEST_F(IngestTest, FoldersGiveTheirAutomaticTags) {
  L();
  MakeFolder(L(), "F1", R"(["Auto", " Auto ", "", "Rule"])");
  IngestOptions o;
  o.Folders = {"F1"};
  IngestResult res = MustIn(Source("a.txt", "one"), o);
  EXPECT_EQ(Count("SELECT count(*) FROM item_folders WHERE item_id = ? AND "
                  "folder_id = 'F1'",
                  {sqlitedb::Value(res.Item.ID)}),
            1);
  EXPECT_EQ(res.Item.TagsText, "Auto Rule");
  EXPECT_EQ(Count("SELECT count(*) FROM item_tags WHERE item_id = ? AND source "
                  "= 'rule'",
                  {sqlitedb::Value(res.Item.ID)}),
            2);
}

TEST_F(IngestTest, ASidecarFailureAfterTheWriteIsReportedAndTheItemStays) {
  L();
  MakeFolder(L(), "F1", R"(["Auto"])");
  // tags.json cannot be written while a folder stands in its place.
  std::filesystem::remove(L().Dir() + "/tags.json");
  std::filesystem::create_directories(L().Dir() + "/tags.json/blocked");
  IngestOptions o;
  o.Tags = {"New"};
  o.Folders = {"F1"};
  auto r = In(Source("a.txt", "one"), o);
  ASSERT_FALSE(r) << "a failed sidecar is not a success";
  // The item was written and stays, with its folder and file.
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
  EXPECT_EQ(ItemFolders().size(), 1u);
  EXPECT_EQ(Count("SELECT count(*) FROM item_tags x JOIN tags t ON t.id = "
                  "x.tag_id WHERE t.name = 'New'"),
            1);
  // The folders' automatic tags are not set once something failed.
  EXPECT_EQ(Count("SELECT count(*) FROM item_tags WHERE source = 'rule'"), 0);

  // With the way clear, the same content is found again.
  std::filesystem::remove_all(L().Dir() + "/tags.json");
  IngestResult again = MustIn(Source("b.txt", "one"));
  EXPECT_TRUE(again.Existing);
}

TEST_F(IngestTest, ALongNoteIsCutAtACharacterBoundary) {
  std::string note;
  while (note.size() < 70'000) note += "é";  // two bytes each
  note = "x" + note;                         // so that 65,536 falls inside one
  IngestOptions o;
  o.Note = note;
  IngestResult res = MustIn(Source("a.txt", "one"), o);
  EXPECT_EQ(res.Item.Note.size(), 65'535u);
  EXPECT_TRUE(core::ValidUTF8(res.Item.Note));
}

TEST_F(IngestTest, NoFollowReportsTheSourceStamp) {
  std::string path = Source("a.txt", "stamped");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  IngestOptions o;
  o.NoFollow = true;
  IngestResult res = MustIn(path, o);
  ASSERT_TRUE(res.Source.has_value());
  EXPECT_EQ(res.Source->Ino, st.st_ino);
  EXPECT_EQ(res.Source->Size, 7);
  EXPECT_FALSE(MustIn(path).Source.has_value())
      << "only a no-follow ingest stamps";
}

TEST_F(IngestTest, NoFollowRefusesAFileThatChangesDuringTheCopy) {
  std::string path = Source("a.txt", "what was hashed");
  DiskOps swap;
  // The file is rewritten between the hash and the copy.
  swap.clone = [&](const std::string& source,
                   const std::string& target) -> core::Result<void> {
    testutil::WriteFile(source, "something else");
    return cloneOnly(source, target);
  };
  swap.room = [](std::string_view, int64_t) -> core::Result<void> {
    return {};
  };
  IngestOptions o;
  o.NoFollow = true;
  auto r = ingestWith(L(), libtest::kIngestCtx, path, o, swap);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrBusy)) << r.error().Message();
  EXPECT_EQ(r.error().Message().rfind("ingest " + path + ": ", 0), 0u)
      << r.error().Message();
  EXPECT_TRUE(ItemFolders().empty());
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 0);
}

TEST_F(IngestTest, LinkedFilesStayWhereTheyAreAndAreReadAgainWhenChanged) {
  std::string path = Source("linked.txt", "first content");
  IngestOptions o;
  o.Storage = "linked";
  IngestResult res = MustIn(path, o);
  EXPECT_EQ(res.Item.Storage, "linked");
  EXPECT_EQ(res.Item.AbsPath, path);
  EXPECT_TRUE(res.Item.RelPath.empty());
  EXPECT_FALSE(res.Item.Fingerprint.empty());
  EXPECT_FALSE(Exists(L().Dir() + "/items/" + res.Item.ID + "/linked.txt"));
  EXPECT_TRUE(Exists(L().Dir() + "/items/" + res.Item.ID + "/item.json"));

  IngestResult same = MustIn(path, o);
  EXPECT_TRUE(same.Existing);
  EXPECT_FALSE(same.Refreshed);
  EXPECT_EQ(same.Item.ID, res.Item.ID);

  testutil::WriteFile(path, "other content, longer");
  IngestResult changed = MustIn(path, o);
  EXPECT_TRUE(changed.Existing);
  EXPECT_TRUE(changed.Refreshed);
  EXPECT_EQ(changed.Item.ID, res.Item.ID);
  EXPECT_EQ(changed.Item.Hash, contenthash::HashBytes("other content, longer"));
  EXPECT_EQ(changed.Item.Size, 21);
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 1);
}

TEST_F(IngestTest, TheKeywordRowHoldsNameTagsAndCJKPairs) {
  IngestOptions o;
  o.Name = "旅行计划 Summer";
  o.Tags = {"Beach"};
  o.SourceURL = "https://example.com/trip";
  IngestResult res = MustIn(Source("a.txt", "one"), o);
  struct Case {
    std::string match;
    int64_t hits;
  };
  const Case kCases[] = {
      {"\"行计\"", 1},       {"summer", 1},  {"tags:beach", 1},
      {"source:example", 1}, {"nothing", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.match);
    EXPECT_EQ(Count("SELECT count(*) FROM items_fts WHERE items_fts MATCH ? "
                    "AND rowid = ? << 4",
                    {sqlitedb::Value(c.match), sqlitedb::Value(res.Item.Rid)}),
              c.hits);
  }
}

TEST_F(IngestTest, OddFileNamesComeInAndAreFoundFromTheirSidecar) {
  struct Case {
    std::string what;
    std::string file;
  };
  const Case kCases[] = {
      {"not UTF-8", "caf\xe9.txt"},
      {"a stray byte in the middle", "bad\xffname.txt"},
      {"the longest name", std::string(251, 'a') + ".txt"},
      // With "_" in front the name is cut to stay within the system's limit.
      {"the longest name of a dot file", "." + std::string(254, 'd')},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string content = "odd name " + std::to_string(n++);
    auto r = In(Source(c.file, content));
    ASSERT_TRUE(r) << r.error().Message();
    std::string dir = L().ItemDir(r->Item.ID);
    EXPECT_EQ(r->Item.FileName, core::ToValidUTF8(c.file));
    EXPECT_LE(r->Item.RelPath.size(), 255u);
    EXPECT_TRUE(core::ValidUTF8(r->Item.Name));
    // A rebuild reads the item from item.json alone: what it names is there.
    auto side = core::ParseJSON(testutil::ReadFile(dir + "/item.json"));
    ASSERT_TRUE(side) << side.error().Message();
    std::string rel = (*side)["item"].value("relPath", "");
    EXPECT_EQ(rel, r->Item.RelPath);
    EXPECT_EQ(testutil::ReadFile(dir + "/" + rel), content);
  }

  // A linked file is found by its path, which item.json must hold as it is.
  IngestOptions linked;
  linked.Storage = "linked";
  auto r = In(Source("link\xfe.txt", "linked odd"), linked);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest))
      << r.error().Message();
  EXPECT_EQ(Count("SELECT count(*) FROM items WHERE storage = 'linked'"), 0);
}

TEST_F(IngestTest, AFileThatGrowsWhileItIsCopiedIsRefused) {
  // Whether or not the content may be there (and the file is read before
  // the copy), the copy that sees the file grow stores nothing.
  for (bool known_size : {false, true}) {
    SCOPED_TRACE(known_size ? "an item of its size exists" : "a new size");
    std::string name = known_size ? "growing-2.bin" : "growing-1.bin";
    std::string path = Source(name, std::string(3 << 20, 'g'));
    if (known_size) {
      MustIn(Source("other.bin", std::string(3 << 20, 'o')));
    }
    size_t folders = ItemFolders().size();
    DiskOps grow;
    grow.clone = [](const std::string&,
                    const std::string&) -> core::Result<void> {
      return core::Fail(
          core::Error("no clones here").WithCause(core::ErrNotSupported));
    };
    bool grown = false;
    grow.progress = [&](int64_t) {
      if (grown) return;
      grown = true;
      std::ofstream(path, std::ios::app) << "more bytes written meanwhile";
    };
    auto r = ingestWith(L(), libtest::kIngestCtx, path, {}, grow);
    ASSERT_TRUE(grown);
    ASSERT_FALSE(r) << "stored " << r->Item.Size << " bytes";
    EXPECT_TRUE(core::Is(r.error(), core::ErrBusy)) << r.error().Message();
    EXPECT_EQ(ItemFolders().size(), folders);
    EXPECT_EQ(Count("SELECT count(*) FROM items WHERE file_name = ?",
                    {sqlitedb::Value(name)}),
              0);
    EXPECT_EQ(Count("SELECT count(*) FROM unsynced_sidecars"), 0);
    // Once it is still, it comes in with the hash of what was stored.
    IngestResult res = MustIn(path);
    std::string stored =
        testutil::ReadFile(L().ItemDir(res.Item.ID) + "/" + res.Item.RelPath);
    EXPECT_EQ(res.Item.Hash, contenthash::HashBytes(stored));
    EXPECT_EQ(res.Item.Size, static_cast<int64_t>(stored.size()));
  }
}

TEST_F(IngestTest, ManyFilesComeInAtOnce) {
  L();
  MakeFolder(L(), "F1", R"(["Auto"])");
  std::string known = Source("known.txt", "already here");
  IngestResult first = MustIn(known);
  std::vector<std::string> paths = {
      Source("a.txt", "alpha"),
      Source("b.txt", "beta"),
      known,                                 // in the library already
      Source("a-again.txt", "alpha"),        // the same as a.txt
      L().Dir() + "/../missing.txt",         // not there
      Source("c.txt", "gamma"),
  };
  IngestOptions o;
  o.Tags = {"Batch"};
  o.Folders = {"F1"};
  auto results = IngestMany(L(), libtest::kIngestCtx, paths, o);
  ASSERT_EQ(results.size(), paths.size());
  ASSERT_TRUE(results[0]) << results[0].error().Message();
  ASSERT_TRUE(results[1]) << results[1].error().Message();
  ASSERT_TRUE(results[2]) << results[2].error().Message();
  ASSERT_TRUE(results[3]) << results[3].error().Message();
  EXPECT_FALSE(results[4]);
  ASSERT_TRUE(results[5]) << results[5].error().Message();
  EXPECT_FALSE(results[0]->Existing);
  EXPECT_TRUE(results[2]->Existing);
  EXPECT_EQ(results[2]->Item.ID, first.Item.ID);
  EXPECT_TRUE(results[3]->Existing);
  EXPECT_EQ(results[3]->Item.ID, results[0]->Item.ID);
  for (size_t i : {0u, 1u, 5u}) {
    const Item& it = results[i]->Item;
    std::string dir = L().ItemDir(it.ID);
    EXPECT_EQ(testutil::ReadFile(dir + "/" + it.RelPath),
              testutil::ReadFile(paths[i]));
    EXPECT_EQ(it.Hash, contenthash::HashBytes(testutil::ReadFile(paths[i])));
    auto side = core::ParseJSON(testutil::ReadFile(dir + "/item.json"));
    ASSERT_TRUE(side) << side.error().Message();
    EXPECT_EQ((*side)["item"]["id"], it.ID);
    EXPECT_EQ(Count("SELECT count(*) FROM item_folders WHERE item_id = ?",
                    {sqlitedb::Value(it.ID)}),
              1);
    EXPECT_EQ(Count("SELECT count(*) FROM item_tags WHERE item_id = ?",
                    {sqlitedb::Value(it.ID)}),
              2)
        << "the batch's tag and the folder's automatic one";
  }
  EXPECT_EQ(Count("SELECT count(*) FROM items"), 4);
  EXPECT_EQ(ItemFolders().size(), 4u) << "no folder of a duplicate is left";
  EXPECT_EQ(Count("SELECT count(*) FROM unsynced_sidecars"), 0);
}

TEST_F(IngestTest, AnAgentsMergeLeavesALockedDuplicateAlone) {
  L();
  MakeFolder(L(), "F1");
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "INSERT INTO folder_locks (folder_id, hash, created_at, updated_at) "
      "VALUES ('F1', 'h', 1, 1)"));
  IngestOptions inside;
  inside.Folders = {"F1"};
  IngestResult first = MustIn(Source("a.txt", "secret"), inside);
  size_t events = Events().size();

  IngestOptions o;
  o.Merge = true;
  o.MergeForAgent = true;
  o.Tags = {"Leak"};
  o.Note = "from an agent";
  IngestResult res = MustIn(Source("b.txt", "secret"), o);
  EXPECT_TRUE(res.Existing);
  EXPECT_EQ(res.Item.ID, first.Item.ID);
  ASSERT_TRUE(res.Merged.has_value());
  EXPECT_EQ(*res.Merged, MergeReport{.Locked = true});
  EXPECT_EQ(Count("SELECT count(*) FROM item_tags"), 0);
  EXPECT_EQ(Text("SELECT note FROM items"), "");
  EXPECT_EQ(Events().size(), events) << "nothing written, nothing announced";
  EXPECT_EQ(ItemFolders().size(), 1u);
}

}  // namespace
}  // namespace lumbra::library
