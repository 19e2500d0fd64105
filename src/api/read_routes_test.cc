#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

#include "api/routes_fixture_test.h"

namespace lumbra::api {
namespace {

using apitest::Bearer;
using apitest::Body;
using apitest::Call;
using apitest::Code;
using apitest::Req;

using apitest::IDs;
using apitest::kCtx;
using apitest::kMain;
using ReadRoutesTest = apitest::RoutesTest;

TEST_F(ReadRoutesTest, LimitAndOffsetAreHeldInBounds) {
  struct Case {
    std::string query;
    int limit, offset, count;
  };
  const Case kCases[] = {
      {"", 50, 0, 3},
      {"?limit=0", 1, 0, 1},
      {"?limit=-4", 1, 0, 1},
      {"?limit=1000", 500, 0, 3},
      {"?limit=many", 50, 0, 3},
      {"?limit=2&offset=2", 2, 2, 1},
      {"?offset=-3", 50, 0, 3},
      {"?offset=x", 50, 0, 3},
  };
  for (const auto& c : kCases) {
    Response res = Get("/v1/items" + c.query);
    ASSERT_EQ(res.status, 200) << c.query << " " << res.body;
    auto j = Body(res);
    EXPECT_EQ(j["limit"], c.limit) << c.query;
    EXPECT_EQ(j["offset"], c.offset) << c.query;
    EXPECT_EQ(j["items"].size(), static_cast<size_t>(c.count)) << c.query;
    EXPECT_EQ(j["total"], 3) << c.query << ": the locked item is not counted";
  }
}

TEST_F(ReadRoutesTest, LockedFolderHidesItsItemEverywhere) {
  Response one = Get("/v1/items/" + secret_);
  EXPECT_EQ(one.status, 404);
  EXPECT_EQ(Code(one), "not_found");
  EXPECT_EQ(Body(one)["error"]["message"], "no such item");
  for (auto sub : {"/file", "/thumbnail"}) {
    EXPECT_EQ(Get("/v1/items/" + secret_ + sub).status, 404) << sub;
  }

  auto list = Body(Get("/v1/items?limit=500"));
  EXPECT_EQ(IDs(list["items"]), (std::set<std::string>{a_, b_, c_}));

  auto tags = Body(Get("/v1/tags"));
  ASSERT_EQ(tags["tags"].size(), 1u);
  EXPECT_EQ(tags["tags"][0]["name"], "red");
  EXPECT_EQ(tags["tags"][0]["count"], 1) << "the locked item's use is not counted";

  auto folders = Body(Get("/v1/folders"));
  ASSERT_EQ(folders["folders"].size(), 1u) << folders.dump();
  EXPECT_EQ(folders["folders"][0]["name"], "Top");
  EXPECT_EQ(folders["folders"][0]["children"][0]["path"], "Top/Sub");
}

TEST_F(ReadRoutesTest, FiltersOfTheList) {
  struct Case {
    std::string query;
    std::set<std::string> want;
  };
  const Case kCases[] = {
      {"?folder=" + top_, {c_}},
      {"?folder=" + top_ + "&subfolders=no", {c_}},
      {"?folder=" + top_ + "&subfolders=false", {}},
      {"?tag=red", {a_}},
      {"?tag=Red", {}},
      {"?tag=blue", {}},
      {"?kind=text, ,image", {a_, b_, c_}},
      {"?kind=image", {}},
  };
  for (const auto& c : kCases) {
    // Req takes the query as the listener hands it over: decoded.
    Request r = Req("GET", "/v1/items" + c.query, {Bearer(kMain)});
    Response res = Call(*server_, r);
    ASSERT_EQ(res.status, 200) << c.query << " " << res.body;
    EXPECT_EQ(IDs(Body(res)["items"]), c.want) << c.query;
  }
}

TEST_F(ReadRoutesTest, OneItemCarriesItsTagsAndFolders) {
  auto a = Body(Get("/v1/items/" + a_));
  EXPECT_EQ(a["name"], "a b");
  EXPECT_EQ(a["tags"], nlohmann::json({"red"}));
  EXPECT_FALSE(a.contains("folders"));
  EXPECT_EQ(a["file"], "/v1/items/" + a_ + "/file");
  EXPECT_FALSE(a.contains("thumbnail")) << "no thumbnail was made";

  Response c_res = Get("/v1/items/" + c_);
  auto c = Body(c_res);
  EXPECT_EQ(c["tags"], nlohmann::json::array());
  EXPECT_EQ(c["folders"], nlohmann::json({sub_}));
  // The record's key order.
  auto pos = [&](const std::string& k) { return c_res.body.find("\"" + k + "\":"); };
  EXPECT_LT(pos("tags"), pos("folders"));
  EXPECT_LT(pos("folders"), pos("addedAt"));

  Response none = Get("/v1/items/" + a_ + "/thumbnail");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(Code(none), "no_thumbnail");
}

TEST_F(ReadRoutesTest, FileRouteServesRangesAndNamesTheFile) {
  Response whole = Get("/v1/items/" + a_ + "/file");
  ASSERT_EQ(whole.status, 200) << whole.body;
  ASSERT_NE(whole.file, nullptr);
  EXPECT_EQ(whole.file->length, 10);
  EXPECT_EQ(whole.Get("Content-Disposition"), "attachment; filename*=UTF-8''a%20b.txt");
  EXPECT_EQ(whole.Get("Content-Type"), "text/plain") << "the item's own type";

  Response part = Get("/v1/items/" + b_ + "/file", {{"Range", "bytes=0-9"}});
  EXPECT_EQ(part.status, 206);
  ASSERT_NE(part.file, nullptr);
  EXPECT_EQ(part.file->offset, 0);
  EXPECT_EQ(part.file->length, 10);
  EXPECT_EQ(part.Get("Content-Range"), "bytes 0-9/21");

  Response cached = Get("/v1/items/" + b_ + "/file",
                        {{"If-Modified-Since", whole.Get("Last-Modified")}});
  EXPECT_EQ(cached.status, 304);
}

TEST_F(ReadRoutesTest, RangesReachTheClientWhole) {
  ASSERT_TRUE(server_->Start(0));
  httplib::Client cli("127.0.0.1", server_->Port());
  httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kMain}};
  struct Case {
    std::string range;
    int status;
    std::string body, content_range;
  };
  const Case kCases[] = {
      {"", 200, "bravo text 0123456789", ""},
      {"bytes=0-9", 206, "bravo text", "bytes 0-9/21"},
      {"bytes=11-", 206, "0123456789", "bytes 11-20/21"},
      {"bytes=-4", 206, "6789", "bytes 17-20/21"},
      {"bytes=15-100", 206, "456789", "bytes 15-20/21"},
      {"bytes=21-", 416, "", "bytes */21"},
      {"bytes=0-1,4-5", 200, "bravo text 0123456789", ""},
  };
  for (const auto& c : kCases) {
    httplib::Headers h = auth;
    if (!c.range.empty()) h.emplace("Range", c.range);
    auto res = cli.Get("/v1/items/" + b_ + "/file", h);
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    EXPECT_EQ(res->body, c.body) << c.range;
    EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range) << c.range;
  }
  auto head = cli.Head("/v1/items/" + b_ + "/file", auth);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->get_header_value("Content-Length"), "21");
  server_->Stop();
}

TEST_F(ReadRoutesTest, LinkedFileOfAnUndecidedLibraryIsRefused) {
  std::string linked = Add("linked.txt", "outside", "linked");
  lib_->SetTrust(library::TrustAsk);
  for (auto sub : {"/file", "/thumbnail"}) {
    Response res = Get("/v1/items/" + linked + sub);
    EXPECT_EQ(res.status, 403) << sub;
    EXPECT_EQ(Code(res), "untrusted_library") << sub;
  }
  EXPECT_EQ(Get("/v1/items/" + linked).status, 200);
  EXPECT_EQ(Get("/v1/items/" + a_ + "/file").status, 200) << "managed files are served";
  lib_->SetTrust(library::TrustGranted);
  EXPECT_EQ(Get("/v1/items/" + linked + "/file").status, 200);
}

TEST_F(ReadRoutesTest, MissingFileIsReported) {
  ASSERT_EQ(::unlink(lib_->ReadPath(*library::ItemByID(*lib_, kCtx, b_)).c_str()), 0);
  Response res = Get("/v1/items/" + b_ + "/file");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(Code(res), "file_missing");
}

TEST_F(ReadRoutesTest, EveryRouteNeedsALibrary) {
  current_ = false;
  for (const std::string& path : std::vector<std::string>{"/v1/items", "/v1/items/" + a_, "/v1/items/" + a_ + "/file",
                           "/v1/items/" + a_ + "/thumbnail", std::string("/v1/folders"),
                           std::string("/v1/tags")}) {
    Response res = Get(path);
    EXPECT_EQ(res.status, 503) << path;
    EXPECT_EQ(Code(res), "no_library") << path;
    EXPECT_EQ(Body(res)["error"]["message"], "no library is open in Lumbra");
  }
  EXPECT_FALSE(Body(Get("/v1/status")).contains("library"));
}

TEST_F(ReadRoutesTest, ExtensionRequestsWorkOnTheCollectIntoLibrary) {
  auto made = library::Create(kCtx, tmp_.Join("Two.lumbralib"), "Two", {});
  ASSERT_TRUE(made);
  other_ = *made;
  collect_into_ = other_->ID();
  struct Case {
    std::vector<HeaderField> headers;
    std::string want;
  };
  const Case kCases[] = {
      {{}, "One"},
      {{{"Origin", "chrome-extension://abc"}}, "Two"},
  };
  for (const auto& c : kCases) {
    Request r = Req("GET", "/v1/status", {{"Authorization", std::string("Bearer ") + kMain}});
    for (const auto& h : c.headers) r.headers.push_back(h);
    EXPECT_EQ(Body(Call(*server_, r))["library"]["name"], c.want);
  }
  // A collect-into library that is not open falls back to the current one.
  collect_into_ = "no-such-library";
  Request r = Req("GET", "/v1/status", {{"Authorization", std::string("Bearer ") + kMain},
                                        {"Origin", "chrome-extension://abc"}});
  EXPECT_EQ(Body(Call(*server_, r))["library"]["name"], "One");
}

}  // namespace
}  // namespace lumbra::api
