#include "library/sidecar/board_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "library/boards/board_store.h"
#include "library/library_internal.h"
#include "library/sidecar/sidecar_fixture_test.h"
#include "store/sqlitedb/conn.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using fixture::kCtx;
using fixture::ms;

BoardNode note(std::string id) {
  BoardNode n;
  n.ID = std::move(id);
  n.Kind = "note";
  return n;
}

class BoardRepairTest : public fixture::LibraryTest {
 protected:
  // rebuildBoards into a list of statements, then runs them in one
  // transaction; returns the count restored.
  int64_t rebuild() {
    std::vector<sqlitedb::Statement> statements;
    auto n = rebuildBoards(dir_, [&](sqlitedb::Statement st) {
      statements.push_back(std::move(st));
    });
    EXPECT_TRUE(n) << n.error().Message();
    auto r = internal::Writer(*lib_).Transaction(kCtx, statements);
    EXPECT_TRUE(r) << r.error().Message();
    return n ? *n : -1;
  }

  void wipe() {
    exec("DELETE FROM boards");
    ASSERT_EQ(queryInt("SELECT count(*) FROM board_nodes"), 0);
  }

  // Writes a sidecar of the given text into boards/.
  void put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir_ + "/boards");
    libtest::WriteAll(dir_ + "/boards/" + name, text);
  }

  std::vector<std::pair<std::string, int64_t>> rows(const std::string& board) {
    std::vector<std::pair<std::string, int64_t>> out;
    auto r = internal::Writer(*lib_).Query(
        kCtx, "SELECT id, z FROM board_nodes WHERE board_id = ? ORDER BY z",
        {board});
    EXPECT_TRUE(r);
    for (const auto& row : r->rows) {
      out.emplace_back(sqlitedb::AsString(row[0]), sqlitedb::AsInt(row[1]));
    }
    return out;
  }
};

TEST_F(BoardRepairTest, RestoresWhatTheSidecarsHold) {
  BoardNode line;
  line.ID = "l";
  line.Kind = "line";
  line.Props = R"({"from":{"node":"n"},"ends":[0,0,1,1]})";
  line.Rotation = 12.5;
  line.Locked = true;
  auto a = CreateBoard(*lib_, kCtx, "Plan", {note("n"), line});
  ASSERT_TRUE(a);
  ASSERT_TRUE(UpdateBoard(*lib_, kCtx, a->ID, {.Bg = "grid", .Pinned = true}));
  ASSERT_TRUE(SetBoardView(*lib_, kCtx, a->ID, 3.25, -4, 2));
  auto empty = CreateBoard(*lib_, kCtx, "Empty", {});
  ASSERT_TRUE(empty);
  auto before = Boards(*lib_, kCtx);
  auto nodes_before = BoardNodes(*lib_, kCtx, a->ID);
  ASSERT_TRUE(before && nodes_before);

  wipe();
  EXPECT_EQ(rebuild(), 2);
  EXPECT_EQ(*Boards(*lib_, kCtx), *before);
  EXPECT_EQ(*BoardNodes(*lib_, kCtx, a->ID), *nodes_before);
}

TEST_F(BoardRepairTest, SkipsFilesAndNodesItCannotTake) {
  std::filesystem::create_directories(dir_ + "/boards/folder.json");
  const std::string board =
      R"({"version":1,"board":{"id":"%s","name":"%s",)"
      R"("createdAt":"2024-05-01T18:31:00+08:00",)"
      R"("updatedAt":"2024-05-01T18:32:00+08:00"},"nodes":%s})";
  auto doc = [&](std::string id, std::string name, std::string nodes) {
    std::string out = board;
    out.replace(out.find("%s"), 2, id);
    out.replace(out.find("%s"), 2, name);
    out.replace(out.find("%s"), 2, nodes);
    return out;
  };
  put("B1.json", doc("B1", "One",
                     R"([{"id":"a","kind":"note","x":1},)"
                     R"({"id":"a","kind":"note","x":2},)"
                     R"({"id":"b","kind":"note"}])"));
  put("B2.json", doc("B2", "Two",
                     R"([{"id":"b","kind":"note"},{"id":"c","kind":"blob"},)"
                     R"({"id":"d","kind":"note","w":-1},{"id":"e","kind":7},)"
                     R"({"id":"../f","kind":"note"},{"id":"g","kind":"note"}])"));
  put("other.json", doc("B3", "Misnamed", "[]"));
  put(".x.json", doc(".x", "Hidden", "[]"));
  put("B4.json", doc("B4", " \t ", "[]"));
  put("B5.txt", doc("B5", "Text", "[]"));
  put("B6.json", "{not json");
  put("B7.json", R"({"version":1,"nodes":[]})");

  libtest::LogCapture log;
  EXPECT_EQ(rebuild(), 2);
  auto listed = Boards(*lib_, kCtx);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(rows("B1"), (std::vector<std::pair<std::string, int64_t>>{
                            {"a", 0}, {"b", 2}}));
  EXPECT_EQ(BoardNodes(*lib_, kCtx, "B1")->at(0).X, 1);
  EXPECT_EQ(rows("B2"), (std::vector<std::pair<std::string, int64_t>>{
                            {"g", 5}}));
  // Every file and node left out is logged.
  for (std::string what :
       {"boards/B1.json node 1", "boards/B2.json node 0",
        "boards/B2.json node 1", "boards/B2.json node 2",
        "boards/B2.json node 3", "boards/B2.json node 4", "boards/other.json",
        "boards/B4.json", "boards/B6.json", "boards/B7.json"}) {
    EXPECT_EQ(log.Count(what), 1) << what;
  }
  EXPECT_EQ(log.Count(".x.json"), 0);
  EXPECT_EQ(log.Count("B5.txt"), 0);
}

TEST_F(BoardRepairTest, MissingTimesAreTakenFromTheOtherOrTheFile) {
  put("B1.json",
      R"({"board":{"id":"B1","name":"One","updatedAt":"2024-05-01T10:00:00Z"}})");
  put("B2.json", R"({"board":{"id":"B2","name":"Two"},"nodes":[]})");
  struct timeval times[2] = {{1700000000, 250000}, {1700000000, 250000}};
  ASSERT_EQ(::utimes((dir_ + "/boards/B2.json").c_str(), times), 0);
  EXPECT_EQ(rebuild(), 2);
  auto one = BoardByID(*lib_, kCtx, "B1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->CreatedAt, one->UpdatedAt);
  EXPECT_EQ(one->CreatedAt, ms(1714557600000));
  auto two = BoardByID(*lib_, kCtx, "B2");
  ASSERT_TRUE(two);
  EXPECT_EQ(two->CreatedAt, ms(1700000000250));
  EXPECT_EQ(two->UpdatedAt, ms(1700000000250));
}

TEST_F(BoardRepairTest, AMissingFolderRestoresNothing) {
  std::filesystem::remove_all(dir_ + "/boards");
  EXPECT_EQ(rebuild(), 0);
}

TEST(BoardDocTest, EncodesTheRecordKeysInOrder) {
  fixture::LocalZone zone("CST-8");
  BoardDoc doc;
  doc.Board.ID = "B";
  doc.Board.Name = "Plan";
  doc.Board.CreatedAt = ms(1714559460000);
  doc.Board.UpdatedAt = ms(1714559460120);
  doc.Board.Zoom = 1.5;
  BoardNode n;
  n.ID = "n";
  n.Kind = "shape";
  n.X = 0.5;
  n.Hidden = true;
  n.Props = R"({"shape":"oval"})";
  doc.Nodes = {n};
  EXPECT_EQ(EncodeBoardDoc(doc),
            "{\n"
            "  \"version\": 1,\n"
            "  \"board\": {\n"
            "    \"id\": \"B\",\n"
            "    \"name\": \"Plan\",\n"
            "    \"createdAt\": \"2024-05-01T18:31:00+08:00\",\n"
            "    \"updatedAt\": \"2024-05-01T18:31:00.12+08:00\",\n"
            "    \"zoom\": 1.5\n"
            "  },\n"
            "  \"nodes\": [\n"
            "    {\n"
            "      \"id\": \"n\",\n"
            "      \"kind\": \"shape\",\n"
            "      \"x\": 0.5,\n"
            "      \"y\": 0,\n"
            "      \"w\": 0,\n"
            "      \"h\": 0,\n"
            "      \"z\": 0,\n"
            "      \"hidden\": true,\n"
            "      \"props\": {\n"
            "        \"shape\": \"oval\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}\n");
  auto back = DecodeBoardDoc(*core::ParseJSON(EncodeBoardDoc(doc)));
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Board, doc.Board);
  EXPECT_EQ(back->Nodes, doc.Nodes);
}

}  // namespace
}  // namespace lumbra::library
