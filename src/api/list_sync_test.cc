#include "api/list_sync.h"

#include <gtest/gtest.h>

#include "api/routes_fixture_test.h"
#include "library/derived/agent_views.h"

namespace lumbra::api {
namespace {

using apitest::Body;
using apitest::Code;

class ListSyncTest : public apitest::RoutesTest {
 protected:
  void Configure(Options& o) override {
    o.OnListSync = [this](const ListSyncStatus& s) { told_.push_back(s); };
  }
  Response Sync(const nlohmann::json& body) {
    return Send("POST", "/v1/collect/sync", body.dump());
  }
  // The visible children of the parent ("" for the top level).
  std::vector<library::Folder> Children(const std::string& parent) {
    std::vector<library::Folder> out;
    auto all = library::AgentFolders(*lib_, apitest::kCtx);
    EXPECT_TRUE(all) << all.error().Message();
    for (const auto& f : *all) {
      if (f.ParentID == parent) out.push_back(f);
    }
    return out;
  }
  static nlohmann::json Posts(int n) {
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < n; ++i) items.push_back({{"url", "not a link " + std::to_string(i)}});
    return items;
  }
  std::vector<ListSyncStatus> told_;
};

TEST_F(ListSyncTest, AtMostFiftyPostsARequest) {
  auto res = Sync({{"list", "likes"}, {"items", Posts(51)}});
  EXPECT_EQ(res.status, 400);
  EXPECT_EQ(Code(res), "too_many_items");
  EXPECT_EQ(Body(res)["error"]["message"], "at most 50 items a request");

  res = Sync({{"list", "likes"}, {"items", Posts(50)}});
  ASSERT_EQ(res.status, 200) << res.body;
  auto items = Body(res)["items"];
  ASSERT_EQ(items.size(), 50u);
  EXPECT_EQ(items[7]["url"], "not a link 7");
  EXPECT_EQ(items[7]["state"], "failed");
  EXPECT_EQ(items[7]["error"], "url must be one http(s) address");
}

TEST_F(ListSyncTest, PathNamesMakeOneFolderEach) {
  size_t before = Children("").size();
  nlohmann::json body = {{"list", "likes"},
                         {"path", {"  X   a/b  ", ""}},
                         {"items", {{{"url", "https://example.com/status/1"}}}}};
  auto res = Sync(body);
  ASSERT_EQ(res.status, 200) << res.body;
  auto top = Children("");
  ASSERT_EQ(top.size(), before + 1);
  auto made = std::find_if(top.begin(), top.end(),
                           [](const auto& f) { return f.Name == "X a／b"; });
  ASSERT_NE(made, top.end());
  EXPECT_EQ(Body(res)["folder"], made->ID);
  EXPECT_TRUE(Children(made->ID).empty());
  // A post the library does not have cannot be saved in this build.
  EXPECT_EQ(Body(res)["items"][0]["state"], "failed");
  // The same path again finds that folder; under a given folder it nests.
  EXPECT_EQ(Body(Sync(body))["folder"], made->ID);
  body["folder"] = top_;
  std::string nested = Body(Sync(body))["folder"];
  EXPECT_NE(nested, made->ID);
  EXPECT_EQ(Children(top_).size(), 2u);  // "Sub" and the new one
}

TEST_F(ListSyncTest, RefusedFoldersAndPaths) {
  nlohmann::json one = {{{"url", "https://example.com/status/1"}}};
  struct Case {
    nlohmann::json body;
    std::string code, message;
  } cases[] = {
      {{{"folder", "nope"}, {"items", one}}, "unknown_folder", "no folder nope"},
      {{{"folder", locked_}, {"items", one}}, "unknown_folder", "no folder " + locked_},
      {{{"path", {"a", "b", "c", "d", "e"}}, {"items", one}}, "bad_path",
       "a path of at most 4 folders"},
      {{{"tags", nlohmann::json(std::vector<std::string>(201, "t"))}}, "too_many_tags",
       "at most 200 tags"},
      {{{"items", "x"}}, "bad_request",
       "the body is not the JSON of a ListSyncRequest: list sync: items: want a list"},
  };
  for (const auto& c : cases) {
    auto res = Sync(c.body);
    EXPECT_EQ(res.status, 400) << c.body.dump();
    EXPECT_EQ(Code(res), c.code) << c.body.dump();
    EXPECT_EQ(Body(res)["error"]["message"], c.message) << c.body.dump();
  }
  // Nothing was made on the way: five names are refused before any.
  auto top = Children("");
  EXPECT_TRUE(std::none_of(top.begin(), top.end(),
                           [](const auto& f) { return f.Name == "a"; }));
}

TEST_F(ListSyncTest, ProgressAloneIsReported) {
  std::string long_message(400, 'm');
  auto res = Sync({{"list", "  likes "},
                   {"title", "My likes"},
                   {"progress",
                    {{"state", "running"}, {"seen", 120}, {"new", 3},
                     {"message", long_message}}}});
  ASSERT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(Body(res), nlohmann::json::parse(R"({"items":[]})"));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].Library, lib_->ID());
  EXPECT_EQ(told_[0].List, "likes");
  EXPECT_EQ(told_[0].Title, "My likes");
  EXPECT_EQ(told_[0].State, "running");
  EXPECT_EQ(told_[0].Seen, 120);
  EXPECT_EQ(told_[0].New, 3);
  EXPECT_EQ(told_[0].Message, std::string(300, 'm'));
}

TEST(CleanListFolderNameTest, Names) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"a/b", "a／b"},
      {"  two \t words\n", "two words"},
      {"   ", ""},
      {std::string(130, 'x'), std::string(120, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanListFolderName(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace lumbra::api
