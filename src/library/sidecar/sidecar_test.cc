#include "library/library_internal.h"
#include "library/sidecar/sidecar.h"
#include "library/sidecar/sidecar_internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/model/item_json_internal.h"
#include "library/catalogue/item_rows.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "library/sidecar/sidecar_org_internal.h"
#include "library/unsync.h"
#include "library/unsync_internal.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::fullItem;
using fixture::kCtx;
using fixture::kFullID;
using fixture::ms;
using Ids = std::vector<std::string>;

constexpr char kFolderA[] = "01HWF00000000000000000000A";
constexpr char kFolderB[] = "01HWF00000000000000000000B";

WriteFunc returning(Ids ids) {
  return [ids] { return core::Result<Ids>(ids); };
}

std::string golden(const std::string& name) {
  return testutil::ReadFile(std::string(LUMBRA_TESTDATA) + "/" + name);
}

// The keys of a JSON object, in order.
std::vector<std::string> keysOf(const core::Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

class SidecarTest : public fixture::LibraryTest {
 protected:
  // The full item with everything a sidecar carries.
  void fillFull() {
    insert(fullItem());
    const std::string id = kFullID;
    exec(
        "INSERT INTO folders (id, parent_id, position, name, created_at, "
        "updated_at) VALUES (?, NULL, 1, 'Trips', 1, 1), (?, ?, 0, 'Sea', 1, "
        "1)",
        {kFolderA, kFolderB, kFolderA});
    exec(
        "INSERT INTO item_folders (item_id, folder_id, added_at, position) "
        "VALUES (?, ?, 1, 7), (?, ?, 1, 2.5)",
        {id, kFolderB, id, kFolderA});
    exec(
        "INSERT INTO tags (id, name, created_at, updated_at) VALUES "
        "('01HWT00000000000000000000S', 'sky', 1, 1), "
        "('01HWT00000000000000000000Z', 'Zoo', 1, 1), "
        "('01HWT00000000000000000000A', 'animal', 1, 1), "
        "('01HWT00000000000000000000B', 'Beach', 1, 1)");
    exec(
        "INSERT INTO item_tags (item_id, tag_id, source, state, confidence, "
        "created_at) VALUES "
        "(?1, '01HWT00000000000000000000B', 'ai', 'suggested', 0.85, "
        "1714559800000), "
        "(?1, '01HWT00000000000000000000Z', 'rule', 'accepted', 1, "
        "1714559600250), "
        "(?1, '01HWT00000000000000000000A', 'vision', 'rejected', 0.4, "
        "1714559700000), "
        "(?1, '01HWT00000000000000000000S', 'user', 'accepted', 1, "
        "1714559500000)",
        {id});
    exec(
        "INSERT INTO annotations (id, item_id, kind, x, y, w, h, t0, t1, page, "
        "text, created_at, updated_at) VALUES "
        "('01HWA000000000000000000003', ?1, 'time', 0, 0, 0, 0, 1.25, 3.5, 0, "
        "'', 1714559700000, 1714559700000), "
        "('01HWA000000000000000000002', ?1, 'point', 0.25, 0.75, 0, 0, 0, 0, "
        "3, ?2, 1714559500000, 1714559500000), "
        "('01HWA000000000000000000001', ?1, 'rect', 10.5, 20, 100, 50, 0, 0, "
        "0, 'a <rect>', 1714559500000, 1714559600250)",
        {id, std::string("bad \xff byte")});
    exec(
        "INSERT INTO highlights (id, item_id, color, quote, prefix, suffix, "
        "start, stop, page, note, created_at, updated_at) VALUES "
        "('01HWH000000000000000000001', ?1, 'green', 'quoted words', 'the ', "
        "' end', 10, 20, 1, 'mine', 1714559900000, 1714559900000), "
        "('01HWH000000000000000000002', ?1, 'yellow', 'four', '', '', 5, 9, "
        "0, '', 1714559800000, 1714559800000)",
        {id});
    int64_t rid = queryInt("SELECT rid FROM items WHERE id = ?", {id});
    exec(
        "INSERT INTO texts (item_rid, kind, lang, content, segments_json, "
        "model_fp, updated_at) VALUES "
        "(?1, 'caption', 'en', 'A harbour at dusk', '[]', 'blip@1', "
        "1714540000000), "
        "(?1, 'transcript', 'en', 'Hello there\nSecond line', "
        "'[[0.5,0,2.25],[3,12,4.5]]', 'user-edit', 1714541000000), "
        "(?1, 'ocr', '', 'derived words', '[]', 'vision-ocr1', 1)",
        {rid});
    exec(
        "INSERT INTO chapters (item_id, list, model_fp, updated_at) VALUES "
        "(?, '[{\"start\":0,\"title\":\"Intro\"},{\"start\":12.5,\"title\":"
        "\"Boats\"}]', '', 1714542000000)",
        {id});
    exec(
        "INSERT INTO versions (id, item_id, n, label, storage, rel_path, "
        "abs_path, file_name, ext, mime, size, hash, width, height, duration, "
        "plugin, params, created_at, kept) VALUES "
        "('01HWV000000000000000000002', ?1, 2, 'compressed', 'managed', "
        "'versions/v2-compressed.png', '', 'v2-compressed.png', 'png', '', "
        "512000, '', 0, 0, 0, 'squash', "
        "'{\"quality\":80,\"alpha\":{\"keep\":true}}', 1714559900000, 1), "
        "('01HWV000000000000000000001', ?1, 1, 'original', 'managed', "
        "'harbour.png', '', 'harbour.png', 'png', 'image/png', 2048576, ?2, "
        "4032, 3024, 0, '', '{}', 1714559400123, 0)",
        {id, fullItem().Hash});
  }
};

// The whole item.json of a fully filled item, byte for byte: key order,
// omissions, local times with trimmed fractions, shortest numbers, sorted
// map keys, the escapes of "<", ">", "&" and U+2028, invalid UTF-8 as
// U+FFFD, embedded JSON re-indented.
TEST_F(SidecarTest, FullItemIsWrittenAsTheFixtureSays) {
  fillFull();
  // The same id twice: the funnel writes it once and announces it once.
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems,
                               returning({kFullID, kFullID})));
  std::string want = golden("item_full.json");
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(testutil::ReadFile(itemFile(kFullID)), want);

  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].What, "items");
  EXPECT_EQ(events[0].IDs, Ids{kFullID});
  EXPECT_EQ(events[0].Library, lib_->ID());

  // The record in memory encodes to the same text, and knows which version
  // is the item's file.
  auto s = SidecarOf(internal::Writer(*lib_), kCtx, kFullID);
  ASSERT_TRUE(s) << s.error().Message();
  auto text = encodeSidecar(*s);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, want);
  ASSERT_EQ(s->Versions.size(), 2u);
  EXPECT_TRUE(s->Versions[0].Primary);
  EXPECT_FALSE(s->Versions[1].Primary);
}

// Deleting the row and inserting it again from item.json gives back the
// same record: every key of the item reads back.
TEST_F(SidecarTest, ItemRowComesBackFromItsSidecar) {
  fillFull();
  auto before = ItemByID(*lib_, kCtx, kFullID);
  ASSERT_TRUE(before) << before.error().Message();
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems, returning({kFullID})));
  std::string text = testutil::ReadFile(itemFile(kFullID));

  auto json = core::ParseJSON(text);
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf((*json)["item"]).size(), 34u) << "every item key is set";

  exec("DELETE FROM items WHERE id = ?", {kFullID});
  auto read = ReadSidecar(itemFile(kFullID));
  ASSERT_TRUE(read) << read.error().Message();
  insert(read->Item);
  auto after = ItemByID(*lib_, kCtx, kFullID);
  ASSERT_TRUE(after) << after.error().Message();

  // The fields item.json does not carry are the database's own.
  Item want = *before;
  want.Rid = after->Rid;
  EXPECT_EQ(*after, want);

  // The whole file reads and writes back to the same text.
  auto again = encodeSidecar(*read);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, text);
}

TEST_F(SidecarTest, AnItemWithNothingAroundItHasOnlyVersionAndItem) {
  Item it = plain("01HWPLAIN00000000000000001");
  insert(it);
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems, returning({it.ID})));
  auto json = core::ParseJSON(testutil::ReadFile(itemFile(it.ID)));
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json), (std::vector<std::string>{"version", "item"}));
  // No rating, note or pin: no keys; the dates added and changed always.
  EXPECT_EQ(keysOf((*json)["item"]),
            (std::vector<std::string>{"id", "kind", "ext", "mime", "name",
                                      "fileName", "storage", "relPath", "size",
                                      "addedAt", "updatedAt"}));
}

// A transcript is written only once the user wrote it; chapters only when
// the stored list has one.
TEST_F(SidecarTest, TranscriptAndChaptersOnlyWhenTheUsersOrPresent) {
  Item it = plain("01HWPLAIN00000000000000002");
  insert(it);
  int64_t rid = queryInt("SELECT rid FROM items WHERE id = ?", {it.ID});
  exec(
      "INSERT INTO texts (item_rid, kind, content, segments_json, model_fp, "
      "updated_at) VALUES (?, 'transcript', 'words', '[[1,0,2]]', "
      "'whisper@abc', 1)",
      {rid});
  exec(
      "INSERT INTO chapters (item_id, list, model_fp, updated_at) VALUES (?, "
      "'[]', 'rough', 1)",
      {it.ID});

  auto s = SidecarOf(internal::Writer(*lib_), kCtx, it.ID);
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_FALSE(s->Transcript);
  EXPECT_FALSE(s->Chapters);

  exec("UPDATE texts SET model_fp = 'user' WHERE item_rid = ?", {rid});
  s = SidecarOf(internal::Writer(*lib_), kCtx, it.ID);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Transcript);
  auto json = sidecarJSON(*s);
  ASSERT_TRUE(json);
  EXPECT_EQ(core::EncodeJSON((*json)["transcript"]),
            "{\"kind\":\"transcript\",\"content\":\"words\",\"modelFP\":"
            "\"user\",\"updatedAt\":\"1970-01-01T08:00:00.001+08:00\","
            "\"segments\":[[1,0,2]]}");

  exec("UPDATE chapters SET list = '{oops' WHERE item_id = ?", {it.ID});
  s = SidecarOf(internal::Writer(*lib_), kCtx, it.ID);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Message().find("chapters of " + it.ID), std::string::npos)
      << s.error().Message();
}

// A sidecar that cannot be built leaves the old file as it was, the
// database change stands, and the sidecar is written once it can be.
TEST_F(SidecarTest, BuildFailureKeepsTheOldFileAndIsRetried) {
  Item it = plain("01HWPLAIN00000000000000003");
  insert(it);
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems, returning({it.ID})));
  std::string old = testutil::ReadFile(itemFile(it.ID));
  takeEvents();
  int64_t rid = queryInt("SELECT rid FROM items WHERE id = ?", {it.ID});

  auto r =
      internal::Change(*lib_, kCtx, changeItems, [&]() -> core::Result<Ids> {
        auto done = internal::Writer(*lib_).Exec(
            kCtx,
            "INSERT INTO texts (item_rid, kind, content, segments_json, "
            "model_fp, "
            "updated_at) VALUES (?, 'transcript', 'x', '[broken', 'user', 1)",
            {rid});
        if (!done) return core::Fail(done.error());
        return Ids{it.ID};
      });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("library: sidecars:"), std::string::npos)
      << r.error().Message();
  EXPECT_EQ(testutil::ReadFile(itemFile(it.ID)), old);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM texts WHERE item_rid = ?", {rid}),
            1);
  EXPECT_EQ(queryInt("SELECT COUNT(*) FROM unsynced_sidecars WHERE path = ?",
                     {itemKey(it.ID)}),
            1);
  // The funnel still announced the change.
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].IDs, Ids{it.ID});

  exec("UPDATE texts SET segments_json = '[]' WHERE item_rid = ?", {rid});
  EXPECT_EQ(lib_->Resync(kCtx), 0u);
  auto read = ReadSidecar(itemFile(it.ID));
  ASSERT_TRUE(read) << read.error().Message();
  ASSERT_TRUE(read->Transcript);
  EXPECT_EQ(read->Transcript->Segments, "[]");
}

TEST_F(SidecarTest, GoneItemIsSkipped) {
  auto s =
      SidecarOf(internal::Writer(*lib_), kCtx, "01HWGONE000000000000000000");
  ASSERT_FALSE(s);
  EXPECT_TRUE(core::Is(s.error(), core::ErrNotFound));
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeItems,
                               returning({"01HWGONE000000000000000000"})));
  EXPECT_FALSE(
      std::filesystem::exists(dir_ + "/items/01HWGONE000000000000000000"));
}

// Readers take keys in any letter case and ignore keys they do not know.
TEST(SidecarReadTest, KeysInAnyCaseAndUnknownKeys) {
  fixture::LocalZone zone("UTC0");
  auto s = decodeSidecar(R"({
    "VERSION": 1,
    "futureKey": {"deep": [1, 2, {"x": null}]},
    "Item": {
      "ID": "01HWREAD000000000000000001", "KIND": "video", "Name": "clip",
      "FILENAME": "clip.mov", "Storage": "linked", "ABSPATH": "/v/clip.mov",
      "Size": 5, "DURATION": 2.5, "AddedAt": "2024-05-01T10:30:00.5Z",
      "updatedat": "2024-05-01T18:30:00.5+08:00", "STACKID": "S",
      "note": null, "rid": 99, "thumbState": "ready", "extra": [true]
    },
    "FOLDERS": ["f1"],
    "FolderPositions": {"f1": 3},
    "Tags": [{"ID": "t1", "NAME": "sky", "Confidence": 0.5, "whatever": 1}],
    "annotations": [{"x": 1, "page": 2, "TEXT": "hi"}],
    "Highlights": [{"Quote": "q", "END": 4}],
    "CAPTIONS": [{"Content": "c"}],
    "Versions": [{"N": 2, "Params": {"a": 1}, "KEPT": true}],
    "TRANSCRIPT": {"Kind": "transcript", "Segments": [[1, 2, 3]]},
    "chapters": {"LIST": [{"Start": 1, "Title": "a"}], "ModelFp": "m"}
  })");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(s->Version, 1);
  const Item& it = s->Item;
  EXPECT_EQ(it.ID, "01HWREAD000000000000000001");
  EXPECT_EQ(it.Kind, "video");
  EXPECT_EQ(it.Name, "clip");
  EXPECT_EQ(it.FileName, "clip.mov");
  EXPECT_EQ(it.Storage, "linked");
  EXPECT_EQ(it.AbsPath, "/v/clip.mov");
  EXPECT_EQ(it.Size, 5);
  EXPECT_EQ(it.Duration, 2.5);
  EXPECT_EQ(it.AddedAt, ms(1714559400500));
  EXPECT_EQ(it.UpdatedAt, ms(1714559400500));
  EXPECT_EQ(it.StackID, "S");
  EXPECT_EQ(it.Note, "");
  EXPECT_EQ(it.Rid, 0);
  EXPECT_EQ(it.ThumbState, "");
  EXPECT_EQ(s->Folders, Ids{"f1"});
  EXPECT_EQ(s->FolderPositions.at("f1"), 3);
  ASSERT_EQ(s->Tags.size(), 1u);
  EXPECT_EQ(s->Tags[0].ID, "t1");
  EXPECT_EQ(s->Tags[0].Name, "sky");
  EXPECT_EQ(s->Tags[0].Confidence, 0.5);
  ASSERT_EQ(s->Annotations.size(), 1u);
  EXPECT_EQ(s->Annotations[0].X, 1);
  EXPECT_EQ(s->Annotations[0].Page, 2);
  EXPECT_EQ(s->Annotations[0].Text, "hi");
  ASSERT_EQ(s->Highlights.size(), 1u);
  EXPECT_EQ(s->Highlights[0].End, 4);
  ASSERT_EQ(s->Captions.size(), 1u);
  EXPECT_EQ(s->Captions[0].Content, "c");
  ASSERT_EQ(s->Versions.size(), 1u);
  EXPECT_EQ(s->Versions[0].N, 2);
  EXPECT_EQ(s->Versions[0].Params, "{\"a\":1}");
  EXPECT_TRUE(s->Versions[0].Kept);
  ASSERT_TRUE(s->Transcript);
  EXPECT_EQ(s->Transcript->Segments, "[[1,2,3]]");
  ASSERT_TRUE(s->Chapters);
  EXPECT_EQ(s->Chapters->List, (std::vector<Chapter>{{1, "a"}}));
  EXPECT_EQ(s->Chapters->ModelFP, "m");
}

// A number that could not be written (an infinite one goes out as null)
// reads back as a missing one, so the rest of the file is not lost.
TEST(SidecarReadTest, NullNumbersReadAsMissing) {
  Sidecar s;
  s.Item.ID = "01HWNULL000000000000000001";
  s.Item.Duration = std::numeric_limits<double>::infinity();
  s.Folders = {"f1", "f2"};
  s.FolderPositions = {{"f1", std::numeric_limits<double>::infinity()},
                       {"f2", 2}};
  auto text = encodeSidecar(s);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_NE(text->find("\"f1\": null"), std::string::npos) << *text;
  auto back = decodeSidecar(*text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Item.ID, s.Item.ID);
  EXPECT_EQ(back->Item.Duration, 0);
  EXPECT_EQ(back->Folders, s.Folders);
  EXPECT_EQ(back->FolderPositions,
            (std::map<std::string, double>{{"f1", 0}, {"f2", 2}}));
}

TEST(SidecarReadTest, WrongTypesAreRefusedWithTheKey) {
  struct Case {
    const char* text;
    const char* want;  // a part of the error
  };
  const Case kCases[] = {
      {"not json", "item.json: invalid JSON"},
      {"[]", "not a JSON object"},
      {R"({"item": []})", "key \"item\": want an object"},
      {R"({"item": {"size": "big"}})", "key \"size\": want a number"},
      {R"({"item": {"width": 1.5}})", "key \"width\": want a whole number"},
      {R"({"item": {"addedAt": "yesterday"}})", "key \"addedAt\""},
      {R"({"item": {"name": 7}})", "key \"name\": want a text"},
      {R"({"folders": "f1"})", "key \"folders\": want a list"},
      {R"({"folders": [1]})", "key \"folders\": want a list of texts"},
      {R"({"folderPositions": {"f": "x"}})", "key \"folderPositions\""},
      {R"({"tags": [1]})", "tags entry 1 is not an object"},
      {R"({"tags": [{"confidence": "high"}]})", "key \"confidence\""},
      {R"({"versions": [{}, {"kept": "yes"}]})", "versions entry 2"},
      {R"({"transcript": []})", "key \"transcript\": want an object"},
      {R"({"chapters": {"list": [{"start": "0"}]}})", "key \"start\""},
  };
  for (const auto& c : kCases) {
    auto s = decodeSidecar(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().Message().find(c.want), std::string::npos)
        << c.text << " gave " << s.error().Message();
    EXPECT_TRUE(s.error().Message().starts_with("item.json: "))
        << s.error().Message();
  }
}

TEST(SidecarReadTest, FileReadIsBounded) {
  testutil::TempDir tmp;
  std::string path = tmp.Join("item.json");
  testutil::WriteFile(path, std::string(kSidecarLimit + 1, ' '));
  auto s = ReadSidecar(path);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Message().find("too large"), std::string::npos)
      << s.error().Message();
  std::filesystem::create_symlink("elsewhere.json", tmp.Join("link.json"));
  EXPECT_FALSE(ReadSidecar(tmp.Join("link.json")));
}

// ---- folders.json and tags.json ----

TEST_F(SidecarTest, EmptyOrganisationFiles) {
  ASSERT_TRUE(
      internal::Change(*lib_, kCtx, changeFolders | changeTags, returning({})));
  EXPECT_EQ(testutil::ReadFile(dir_ + "/folders.json"),
            "{\n  \"version\": 1,\n  \"folders\": []\n}\n");
  EXPECT_EQ(testutil::ReadFile(dir_ + "/tags.json"),
            "{\n  \"version\": 1,\n  \"groups\": [],\n  \"tags\": []\n}\n");
  auto events = takeEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].What, "folders");
  EXPECT_EQ(events[1].What, "tags");
}

TEST_F(SidecarTest, FoldersInTreeOrderWithTheirLocks) {
  insert(plain("01HWCOVER00000000000000001"));
  // Top level: B (position 1) before A (position 2); A's children C and D
  // share a position and go by id; E hangs below D.
  exec(
      "INSERT INTO folders (id, parent_id, position, name, pinyin, "
      "description, icon, color, cover_item_id, auto_tags, sort, created_at, "
      "updated_at) VALUES "
      "('A', NULL, 2, 'Alpha', 'alpha a', 'about <A>', 'star', 'red', "
      "'01HWCOVER00000000000000001', '[\"x\",\"y\"]', 'name', 1714559400123, "
      "1714559460000), "
      "('B', NULL, 1, 'Bravo', '', '', '', '', NULL, '[]', '', 1, 2), "
      "('D', 'A', 0, 'Delta', '', '', '', '', NULL, 'not json', '', 1, 2), "
      "('C', 'A', 0, 'Charlie', '', '', '', '', NULL, '[1]', '', 1, 2), "
      "('E', 'D', 5, 'Echo', '', '', '', '', NULL, '[\"e\"]', '', 1, 2)");
  exec(
      "INSERT INTO folder_locks (folder_id, hash, hint, agent, created_at, "
      "updated_at) VALUES ('D', 'scrypt$d', '', 0, 1, 2), "
      "('A', 'scrypt$a', 'pet', 1, 1714559400123, 1714559460000)");
  auto text = foldersText(internal::Writer(*lib_), kCtx);
  ASSERT_TRUE(text) << text.error().Message();
  auto json = core::ParseJSON(*text);
  ASSERT_TRUE(json);
  Ids order;
  for (const auto& f : (*json)["folders"]) order.push_back(f["id"]);
  EXPECT_EQ(order, (Ids{"B", "A", "C", "D", "E"}));
  EXPECT_EQ(core::EncodeJSON((*json)["folders"][1]),
            "{\"id\":\"A\",\"position\":2,\"name\":\"Alpha\",\"pinyin\":"
            "\"alpha a\",\"description\":\"about \\u003cA\\u003e\",\"icon\":"
            "\"star\",\"color\":\"red\",\"coverItemId\":"
            "\"01HWCOVER00000000000000001\",\"autoTags\":[\"x\",\"y\"],"
            "\"sort\":\"name\",\"createdAt\":\"2024-05-01T18:30:00.123+08:00\","
            "\"updatedAt\":\"2024-05-01T18:31:00+08:00\"}");
  // An empty list, a list of other things or no JSON at all: no auto tags.
  for (int i : {0, 2, 3}) {
    EXPECT_FALSE((*json)["folders"][i].contains("autoTags")) << i;
  }
  EXPECT_EQ((*json)["folders"][3]["parentId"], "A");
  EXPECT_EQ(core::EncodeJSON((*json)["locks"]),
            "[{\"folderId\":\"A\",\"hash\":\"scrypt$a\",\"hint\":\"pet\","
            "\"agent\":true,\"createdAt\":\"2024-05-01T18:30:00.123+08:00\","
            "\"updatedAt\":\"2024-05-01T18:31:00+08:00\"},{\"folderId\":\"D\","
            "\"hash\":\"scrypt$d\",\"createdAt\":"
            "\"1970-01-01T08:00:00.001+08:00\",\"updatedAt\":"
            "\"1970-01-01T08:00:00.002+08:00\"}]");
}

TEST_F(SidecarTest, TagsByNameIgnoringCaseAndGroupsByPosition) {
  exec(
      "INSERT INTO tag_groups (id, name, color, position, created_at) VALUES "
      "('G2', 'Places', '', 0, 1), ('G1', 'People', 'blue', 0, "
      "1714559400123), ('G0', 'Last', '', 3, 1)");
  exec(
      "INSERT INTO tags (id, name, pinyin, gloss_en, color, starred, "
      "group_id, created_at, updated_at) VALUES "
      "('T1', 'beta', '', '', '', 0, NULL, 1, 2), "
      "('T2', 'Alpha', 'alpha', 'first letter', 'red', 1, 'G1', "
      "1714559400123, 1714559460000), "
      "('T3', 'gamma', '', '', '', 0, NULL, 1, 2)");
  ASSERT_TRUE(internal::Change(*lib_, kCtx, changeTags, returning({})));
  auto json = core::ParseJSON(testutil::ReadFile(dir_ + "/tags.json"));
  ASSERT_TRUE(json);
  EXPECT_EQ(keysOf(*json),
            (std::vector<std::string>{"version", "groups", "tags"}));
  EXPECT_EQ(core::EncodeJSON((*json)["groups"]),
            "[{\"id\":\"G1\",\"name\":\"People\",\"color\":\"blue\","
            "\"position\":0,\"createdAt\":\"2024-05-01T18:30:00.123+08:00\"},"
            "{\"id\":\"G2\",\"name\":\"Places\",\"position\":0,\"createdAt\":"
            "\"1970-01-01T08:00:00.001+08:00\"},{\"id\":\"G0\",\"name\":"
            "\"Last\",\"position\":3,\"createdAt\":"
            "\"1970-01-01T08:00:00.001+08:00\"}]");
  Ids order;
  for (const auto& t : (*json)["tags"]) order.push_back(t["id"]);
  EXPECT_EQ(order, (Ids{"T2", "T1", "T3"}));
  EXPECT_EQ(core::EncodeJSON((*json)["tags"][0]),
            "{\"id\":\"T2\",\"name\":\"Alpha\",\"pinyin\":\"alpha\","
            "\"glossEn\":\"first letter\",\"color\":\"red\",\"starred\":true,"
            "\"groupId\":\"G1\",\"createdAt\":"
            "\"2024-05-01T18:30:00.123+08:00\",\"updatedAt\":"
            "\"2024-05-01T18:31:00+08:00\"}");
  EXPECT_EQ(keysOf((*json)["tags"][1]),
            (std::vector<std::string>{"id", "name", "createdAt", "updatedAt"}));
}

}  // namespace
}  // namespace lumbra::library
