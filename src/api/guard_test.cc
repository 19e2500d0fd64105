#include <gtest/gtest.h>

#include "api/clients.h"
#include "api/server.h"
#include "api/test_util.h"

namespace lumbra::api {
namespace {

using apitest::Bearer;
using apitest::Body;
using apitest::Call;
using apitest::Code;
using apitest::Req;

constexpr char kMain[] = "lumbra_main-token-for-tests";

class GuardTest : public ::testing::Test {
 protected:
  GuardTest() {
    Options o;
    o.Clients = std::make_shared<Clients>(Clients::Open(""));
    o.MCP = [](Request&, Response& res) { WriteJSON(res, 200, "mcp"); };
    o.Logf = [](std::string_view) {};
    clients_ = o.Clients;
    server_ = std::make_unique<Server>(std::move(o));
    server_->SetToken(kMain);
  }

  std::string CollectToken() {
    auto p = clients_->Pair("abcd1234", "Safari", "safari-web-extension://abc",
                            std::chrono::system_clock::now());
    EXPECT_TRUE(p);
    return p ? p->Token : "";
  }

  std::shared_ptr<Clients> clients_;
  std::unique_ptr<Server> server_;
};

TEST_F(GuardTest, HostMustNameTheLoopback) {
  struct Case {
    std::string host;
    bool allowed;
  };
  const Case kCases[] = {
      {"LOCALHOST:41617", true},      {"127.0.0.1", true},
      {"[::1]:41617", true},          {"localhost", true},
      {"evil.example", false},        {"127.0.0.1.nip.io:41617", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    Request r = Req("GET", "/v1/status");
    r.headers[0].second = c.host;
    Response res = Call(*server_, r);
    if (c.allowed) {
      EXPECT_EQ(res.status, 200) << c.host;
    } else {
      EXPECT_EQ(res.status, 403) << c.host;
      EXPECT_EQ(Code(res), "forbidden_host") << c.host;
      EXPECT_EQ(Body(res)["error"]["message"], "use http://127.0.0.1");
    }
  }
}

TEST_F(GuardTest, OnlyExtensionPagesMayCallFromABrowser) {
  Response web = Call(*server_, Req("GET", "/v1/status",
                                    {Bearer(kMain), {"Origin", "https://a.com"}}));
  EXPECT_EQ(web.status, 403);
  EXPECT_EQ(Code(web), "forbidden_origin");

  Response plain = Call(*server_, Req("GET", "/v1/status", {Bearer(kMain)}));
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.Get("Access-Control-Allow-Origin"), "");

  // An accepted origin's answers carry the CORS headers, refusals too.
  Response ext = Call(*server_, Req("GET", "/v1/items",
                                    {{"Origin", "chrome-extension://xyz"}}));
  EXPECT_EQ(ext.status, 401);
  EXPECT_EQ(ext.Get("Access-Control-Allow-Origin"), "chrome-extension://xyz");
  EXPECT_EQ(ext.Get("Vary"), "Origin");
  EXPECT_EQ(ext.Get("Access-Control-Expose-Headers"), "Content-Disposition");
}

TEST_F(GuardTest, PreflightIsAnsweredOnAnyPathWithoutAToken) {
  Response res = Call(*server_, Req("OPTIONS", "/v1/anything/at/all",
                                    {{"Origin", "moz-extension://x"}}));
  EXPECT_EQ(res.status, 204);
  EXPECT_EQ(res.body, "");
  EXPECT_EQ(res.Get("Access-Control-Allow-Methods"),
            "GET, POST, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(res.Get("Access-Control-Allow-Headers"), "Authorization, Content-Type");
  EXPECT_EQ(res.Get("Access-Control-Max-Age"), "600");
  EXPECT_EQ(res.Get("Access-Control-Allow-Origin"), "moz-extension://x");
}

TEST_F(GuardTest, WrongTokensAreCountedAndThenRefusedWhileTheMainTokenWorks) {
  // The scheme word is case-sensitive: "bearer" is a wrong attempt.
  Response lower = Call(*server_, Req("GET", "/v1/items",
                                      {{"Authorization", std::string("bearer ") + kMain}}));
  EXPECT_EQ(lower.status, 401);
  EXPECT_EQ(Code(lower), "unauthorized");
  EXPECT_EQ(lower.Get("WWW-Authenticate"), "Bearer realm=\"Lumbra\"");

  // Without any header nothing is counted.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(Call(*server_, Req("GET", "/v1/items")).status, 401);
  }
  for (int i = 1; i < 20; ++i) {
    ASSERT_EQ(Call(*server_, Req("GET", "/v1/items", {Bearer("wrong")})).status, 401)
        << i;
  }
  Response blocked = Call(*server_, Req("GET", "/v1/items"));
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(Code(blocked), "too_many_attempts");

  Response main = Call(*server_, Req("GET", "/v1/items", {Bearer(kMain)}));
  EXPECT_EQ(Code(main), "no_library") << "passed the guard";
  EXPECT_EQ(Call(*server_, Req("GET", "/v1/status")).status, 200);
}

TEST_F(GuardTest, StatusShowsTheScopeOnlyToATokenHolder) {
  auto anon = Body(Call(*server_, Req("GET", "/v1/status")));
  EXPECT_EQ(anon["authorized"], false);
  EXPECT_EQ(anon["api"], 1);
  EXPECT_EQ(anon["app"], "Lumbra");
  EXPECT_EQ(anon["pairing"], true);
  EXPECT_EQ(anon["features"], nlohmann::json({"clip", "sync", "listsync"}));
  EXPECT_FALSE(anon.contains("scope"));
  EXPECT_FALSE(anon.contains("library"));

  auto main = Body(Call(*server_, Req("GET", "/v1/status", {Bearer(kMain)})));
  EXPECT_EQ(main["authorized"], true);
  EXPECT_EQ(main["scope"], "all");
  EXPECT_FALSE(main.contains("library")) << "no library is open";

  auto collect = Body(Call(*server_, Req("GET", "/v1/status", {Bearer(CollectToken())})));
  EXPECT_EQ(collect["scope"], "collect");
}

TEST_F(GuardTest, CollectTokenReachesOnlyItsRoutes) {
  std::string token = CollectToken();
  struct Case {
    std::string method, path;
    bool allowed;
  };
  const Case kCases[] = {
      {"GET", "/v1/status", true},       {"HEAD", "/v1/status", false},
      {"GET", "/v1/items", false},       {"GET", "/v1/items/abc", false},
      {"PATCH", "/v1/items/abc", false}, {"DELETE", "/v1/items/abc", false},
      {"GET", "/v1/folders", true},      {"GET", "/v1/tags", true},
      {"POST", "/v1/folders", false},    {"GET", "/v1/jobs/abc", true},
      {"DELETE", "/v1/jobs/abc", false},
      {"POST", "/mcp", false},           {"GET", "/mcp", false},
  };
  for (const auto& c : kCases) {
    Response res = Call(*server_, Req(c.method, c.path, {Bearer(token)}));
    if (c.allowed) {
      EXPECT_NE(Code(res), "forbidden_scope") << c.method << " " << c.path;
      EXPECT_NE(res.status, 401) << c.method << " " << c.path;
    } else {
      EXPECT_EQ(res.status, 403) << c.method << " " << c.path;
      EXPECT_EQ(Code(res), "forbidden_scope") << c.method << " " << c.path;
    }
  }
  // The main token reaches the MCP endpoint.
  Response mcp = Call(*server_, Req("POST", "/mcp", {Bearer(kMain)}));
  EXPECT_EQ(Body(mcp), "mcp");
}

TEST_F(GuardTest, UnknownMethodOrPathIsNotFoundNeverNotAllowed) {
  for (const auto& [method, path] :
       {std::pair{"PUT", "/v1/items"}, std::pair{"GET", "/v1/nothing"},
        std::pair{"GET", "/v1/items/a/b/c"}}) {
    Response res = Call(*server_, Req(method, path, {Bearer(kMain)}));
    EXPECT_EQ(res.status, 404) << method << " " << path;
    EXPECT_EQ(Code(res), "not_found");
    EXPECT_EQ(Body(res)["error"]["message"], "no such endpoint: see docs/api.zh-CN.md");
  }
}

TEST_F(GuardTest, EachTokenHas6000RequestsAMinute) {
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(Call(*server_, Req("GET", "/v1/status", {Bearer(kMain)})).status, 200)
        << i;
  }
  Response over = Call(*server_, Req("GET", "/v1/status", {Bearer(kMain)}));
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(Code(over), "too_many_requests");
  EXPECT_EQ(over.Get("Retry-After"), "60");
  EXPECT_EQ(Call(*server_, Req("GET", "/v1/status")).status, 200)
      << "requests without a token count apart";
}

TEST_F(GuardTest, AnswersAreUncachedJSONWithoutHTMLEscapes) {
  Response res = Call(*server_, Req("GET", "/v1/items"));
  EXPECT_EQ(res.Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.Get("Cache-Control"), "no-store");
  EXPECT_NE(res.body.find("Bearer <token>"), std::string::npos) << res.body;
  EXPECT_TRUE(res.body.ends_with("}\n"));
}

}  // namespace
}  // namespace lumbra::api
