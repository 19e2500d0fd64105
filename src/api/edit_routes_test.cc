#include <gtest/gtest.h>

#include "api/routes_fixture_test.h"
#include "library/catalogue/item_rows.h"

namespace lumbra::api {
namespace {

using apitest::Body;
using apitest::Code;
using apitest::kCtx;
using EditRoutesTest = apitest::RoutesTest;

TEST_F(EditRoutesTest, PatchChangesOnlyWhatItGives) {
  ASSERT_EQ(Send("PATCH", "/v1/items/" + a_, R"({"note":"kept","rating":3})").status, 200);

  auto same = Body(Send("PATCH", "/v1/items/" + a_, "{}"));
  EXPECT_EQ(same["note"], "kept");
  EXPECT_EQ(same["rating"], 3);

  auto renamed = Body(Send("PATCH", "/v1/items/" + a_, R"({"NAME":"Alpha"})"));
  EXPECT_EQ(renamed["name"], "Alpha") << "keys in any letter case";
  EXPECT_EQ(renamed["note"], "kept");

  auto cleared = Body(Send("PATCH", "/v1/items/" + a_, R"({"note":""})"));
  EXPECT_FALSE(cleared.contains("note"));
  EXPECT_EQ(cleared["rating"], 3);
}

TEST_F(EditRoutesTest, RefusedEditChangesNothing) {
  struct Case {
    std::string body;
    int status;
    std::string code;
  };
  const std::string kMissing = "no-such-folder";
  const Case kCases[] = {
      {R"({"rating":9,"name":"x"})", 400, "edit_failed"},
      {R"({"name":"x","addFolders":[")" + kMissing + R"("]})", 400, "unknown_folder"},
      // The locked folder is not found either.
      {R"({"name":"x","removeFolders":[")" + locked_ + R"("]})", 400, "unknown_folder"},
      {R"({"name":7})", 400, "bad_request"},
      {R"({"addTags":"red"})", 400, "bad_request"},
      {"[1,2]", 400, "bad_request"},
      {"not json", 400, "bad_request"},
  };
  for (const auto& c : kCases) {
    Response res = Send("PATCH", "/v1/items/" + b_, c.body);
    EXPECT_EQ(res.status, c.status) << c.body;
    EXPECT_EQ(Code(res), c.code) << c.body;
    auto item = library::ItemByID(*lib_, kCtx, b_);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Name, "b") << c.body;
    EXPECT_EQ(item->Rating, 0) << c.body;
  }
  EXPECT_EQ(Body(Send("PATCH", "/v1/items/" + b_, R"({"addFolders":["x"]})"))["error"]["message"],
            "no folder x");
}

TEST_F(EditRoutesTest, TagsAndFoldersAreAddedAndRemoved) {
  auto added = Body(Send("PATCH", "/v1/items/" + b_,
                         R"({"addTags":[" blue ","Blue","green"],"addFolders":[")" + top_ + R"("]})"));
  EXPECT_EQ(added["tags"], nlohmann::json({"blue", "green"}));
  EXPECT_EQ(added["folders"], nlohmann::json({top_}));

  auto removed = Body(Send("PATCH", "/v1/items/" + b_,
                           R"({"removeTags":["green","never-made"],"removeFolders":[")" + top_ + R"("]})"));
  EXPECT_EQ(removed["tags"], nlohmann::json({"blue"}));
  EXPECT_FALSE(removed.contains("folders"));
}

TEST_F(EditRoutesTest, TrashAndRestoreAreRepeatable) {
  for (int i = 0; i < 2; ++i) {
    Response res = Send("DELETE", "/v1/items/" + a_);
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Body(res), nlohmann::json({{"id", a_}, {"trashed", true}}));
  }
  EXPECT_EQ(Body(Get("/v1/items/" + a_))["trashed"], true);
  for (int i = 0; i < 2; ++i) {
    Response res = Send("POST", "/v1/items/" + a_ + "/restore");
    ASSERT_EQ(res.status, 200) << res.body;
    EXPECT_EQ(Body(res), nlohmann::json({{"id", a_}, {"trashed", false}}));
  }
  EXPECT_FALSE(Body(Get("/v1/items/" + a_)).contains("trashed"));
  EXPECT_EQ(Send("DELETE", "/v1/items/" + secret_).status, 404) << "locked";
}

TEST_F(EditRoutesTest, CreateFolderOnceUnderItsParent) {
  Response made = Send("POST", "/v1/folders", R"({"name":" Inbox ","parent":")" + top_ + R"("})");
  ASSERT_EQ(made.status, 201) << made.body;
  auto j = Body(made);
  EXPECT_EQ(j["name"], "Inbox");
  EXPECT_EQ(j["path"], "Top/Inbox");
  EXPECT_EQ(j["existing"], false);

  Response again = Send("POST", "/v1/folders", R"({"Name":"inbox","Parent":")" + top_ + R"("})");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(Body(again)["id"], j["id"]);
  EXPECT_EQ(Body(again)["existing"], true);

  struct Case {
    std::string body;
    int status;
    std::string code;
  };
  const Case kCases[] = {
      {R"({"name":"   "})", 400, "bad_request"},
      {"not json", 400, "bad_request"},
      {R"({"name":"a/b"})", 400, "bad_request"},
      {R"({"name":"x","parent":"no-such-folder"})", 400, "create_failed"},
      {R"({"name":"x","parent":")" + locked_ + R"("})", 400, "create_failed"},
  };
  for (const auto& c : kCases) {
    Response res = Send("POST", "/v1/folders", c.body);
    EXPECT_EQ(res.status, c.status) << c.body << " " << res.body;
    EXPECT_EQ(Code(res), c.code) << c.body;
  }
}

}  // namespace
}  // namespace lumbra::api
