#include <gtest/gtest.h>

#include <mutex>
#include <regex>

#include "api/clients.h"
#include "api/server.h"
#include "api/test_util.h"
#include "api/tokens.h"
#include "testutil/testutil.h"

namespace lumbra::api {
namespace {

using apitest::Bearer;
using apitest::Body;
using apitest::Call;
using apitest::Code;
using apitest::Req;

constexpr char kSafari[] = "safari-web-extension://abc";

class PairTest : public ::testing::Test {
 protected:
  PairTest() {
    Options o;
    o.Clients = std::make_shared<Clients>(Clients::Open(Path()));
    o.Logf = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
    o.Now = [this] { return now_; };
    o.OnPaired = [this](const Client& c, bool is_new) {
      paired_.emplace_back(c.ID + " " + c.Browser + " " + c.Origin,
                           is_new);
    };
    clients_ = o.Clients;
    server_ = std::make_unique<Server>(std::move(o));
    server_->SetToken("lumbra_main");
  }

  std::string Path() const { return tmp_.Join("api-clients.json"); }

  Response Pair(const std::string& body, const std::string& origin = kSafari) {
    if (origin.empty()) return Call(*server_, Req("POST", "/v1/pair", {}, body));
    return Call(*server_, Req("POST", "/v1/pair", {{"Origin", origin}}, body));
  }

  // The code of the last pairing request in the log.
  std::string LastCode() {
    std::lock_guard lock(mu_);
    static const std::regex kLine(
        R"(^api: pairing request from (.+) \((.+)\): code (\d{6}), valid 5 minutes$)");
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
      std::smatch m;
      if (std::regex_match(*it, m, kLine)) return m[3];
    }
    return "";
  }

  // A token through the whole pairing: request, code, token.
  std::string PairedToken(const std::string& id, const std::string& origin = kSafari) {
    std::string ask = R"({"client":")" + id + R"(","browser":"Safari"})";
    EXPECT_EQ(Pair(ask, origin).status, 202);
    std::string code = LastCode();
    Response res = Pair(R"({"client":")" + id + R"(","browser":"Safari","code":")" +
                            code + R"("})",
                        origin);
    EXPECT_EQ(res.status, 200) << res.body;
    return Body(res).value("token", "");
  }

  testutil::TempDir tmp_;
  std::mutex mu_;
  std::vector<std::string> lines_;
  std::vector<std::pair<std::string, bool>> paired_;
  core::Time now_ = std::chrono::system_clock::from_time_t(1700000000);
  std::shared_ptr<Clients> clients_;
  std::unique_ptr<Server> server_;
};

TEST_F(PairTest, TokenNeedsTheCodeShownToTheUser) {
  Response pending = Pair(R"({"client":"abcd1234","browser":"Safari"})");
  EXPECT_EQ(pending.status, 202);
  auto body = Body(pending);
  EXPECT_EQ(body["pending"], true);
  EXPECT_EQ(body["expires"], core::FormatRFC3339(now_ + std::chrono::minutes(5), true));
  EXPECT_FALSE(body.contains("token"));
  std::string code = LastCode();
  ASSERT_EQ(code.size(), 6u);
  EXPECT_EQ(pending.body.find(code), std::string::npos) << "the code is not answered";

  std::string wrong = code == "123456" ? "654321" : "123456";
  Response refused =
      Pair(R"({"client":"abcd1234","browser":"Safari","code":")" + wrong + R"("})");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(Code(refused), "pairing_code");
  EXPECT_EQ(Body(refused)["error"]["message"], "wrong or expired pairing code: pair again");

  Response ok =
      Pair(R"({"client":"abcd1234","browser":"Safari","code":")" + code + R"("})");
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto answer = Body(ok);
  std::string token = answer["token"];
  EXPECT_EQ(answer["scope"], "collect");
  EXPECT_FALSE(answer.contains("library")) << "no library is open";

  EXPECT_EQ(testutil::ModeOf(Path()), 0600);
  std::string file = testutil::ReadFile(Path());
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_NE(file.find(HashToken(token)), std::string::npos);

  Response list = Call(*server_, Req("GET", "/v1/items", {Bearer(token)}));
  EXPECT_EQ(list.status, 403);
  EXPECT_EQ(Code(list), "forbidden_scope");
  auto status = Body(Call(*server_, Req("GET", "/v1/status", {Bearer(token)})));
  EXPECT_EQ(status["scope"], "collect");

  ASSERT_EQ(paired_.size(), 1u);
  EXPECT_EQ(paired_[0].first, std::string("abcd1234 Safari ") + kSafari);
  EXPECT_TRUE(paired_[0].second);
}

TEST_F(PairTest, CodeIsOneTimeAndExpires) {
  ASSERT_EQ(Pair(R"({"client":"abcd1234"})").status, 202);
  std::string code = LastCode();
  now_ += std::chrono::minutes(5);
  Response late = Pair(R"({"client":"abcd1234","code":")" + code + R"("})");
  EXPECT_EQ(Code(late), "pairing_code");

  ASSERT_EQ(Pair(R"({"client":"abcd1234"})").status, 202);
  code = LastCode();
  // Another install id cannot use it.
  EXPECT_EQ(Code(Pair(R"({"client":"other-id-1","code":")" + code + R"("})")),
            "pairing_code");
  EXPECT_EQ(Pair(R"({"client":"abcd1234","code":")" + code + R"("})").status, 200);
  EXPECT_EQ(Code(Pair(R"({"client":"abcd1234","code":")" + code + R"("})")),
            "pairing_code")
      << "used up";
}

TEST_F(PairTest, RepairingNeedsACodeAndReplacesTheToken) {
  std::string first = PairedToken("abcd1234");
  ASSERT_FALSE(first.empty());
  // A new request alone never yields a token.
  Response again = Pair(R"({"client":"abcd1234","browser":"Safari"})");
  EXPECT_EQ(again.status, 202);
  std::string second = PairedToken("abcd1234");
  EXPECT_NE(first, second);
  EXPECT_EQ(Call(*server_, Req("GET", "/v1/status", {Bearer(first)})).status, 200);
  EXPECT_EQ(Body(Call(*server_, Req("GET", "/v1/status", {Bearer(first)})))["authorized"],
            false);
  ASSERT_EQ(paired_.size(), 2u);
  EXPECT_FALSE(paired_[1].second);
}

TEST_F(PairTest, OnlyOurExtensionsMayPair) {
  struct Case {
    std::string origin;
    int status;
    std::string code;
  };
  const Case kCases[] = {
      {"", 403, "pairing_refused"},
      {"moz-extension://x", 403, "pairing_refused"},
      {"chrome-extension://aaaabbbbccccddddeeeeffffgggghhhh", 403, "pairing_refused"},
      {"https://a.com", 403, "forbidden_origin"},
      {"safari-web-extension://any-host", 202, ""},
      {std::string("chrome-extension://") + std::string(kChromeExtensionID), 202, ""},
  };
  for (const auto& c : kCases) {
    Response res = Pair(R"({"client":"abcd1234"})", c.origin);
    EXPECT_EQ(res.status, c.status) << c.origin;
    EXPECT_EQ(Code(res), c.code) << c.origin;
  }
}

TEST_F(PairTest, RequestsThatBreakTheFormAreRefused) {
  const std::string kBodies[] = {
      R"({"client":"abcd123"})",
      R"({"client":")" + std::string(65, 'a') + R"("})",
      R"({"client":"abcd.1234"})",
      R"({"client":12345678})",
      "not json",
      R"({"client":"abcd1234","pad":")" + std::string(4100, 'x') + R"("})",
  };
  for (const auto& body : kBodies) {
    Response res = Pair(body);
    EXPECT_EQ(res.status, 400) << body.substr(0, 40);
    EXPECT_EQ(Code(res), "bad_request");
  }
}

TEST_F(PairTest, EleventhAttemptInAMinuteIsRefusedEvenAfterFailures) {
  // Refused origins are not counted.
  for (int i = 0; i < 5; ++i) Pair(R"({"client":"abcd1234"})", "moz-extension://x");
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(Pair("not json").status, 400) << i;
  }
  Response res = Pair(R"({"client":"abcd1234"})");
  EXPECT_EQ(res.status, 429);
  EXPECT_EQ(Code(res), "too_many_attempts");
  now_ += std::chrono::seconds(61);
  EXPECT_EQ(Pair(R"({"client":"abcd1234"})").status, 202);
}

TEST_F(PairTest, BrowserNameFallsBackToTheOrigin) {
  struct Case {
    std::string browser, origin, want;
  };
  const std::string chrome = "chrome-extension://" + std::string(kChromeExtensionID);
  const Case kCases[] = {
      {"  Arc  ", kSafari, "Arc"},
      {"   ", kSafari, "Safari"},
      {std::string(41, 'b'), chrome, "Chrome"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    std::string id = "client-id-" + std::to_string(n++);
    std::string body = R"({"client":")" + id + R"(","browser":")" + c.browser + R"("})";
    ASSERT_EQ(Pair(body, c.origin).status, 202);
    std::string code = LastCode();
    ASSERT_EQ(Pair(R"({"client":")" + id + R"(","browser":")" + c.browser +
                       R"(","code":")" + code + R"("})",
                   c.origin)
                  .status,
              200);
    bool found = false;
    for (const auto& cl : clients_->List()) {
      if (cl.ID == id) {
        found = true;
        EXPECT_EQ(cl.Browser, c.want) << c.browser;
      }
    }
    EXPECT_TRUE(found) << id;
  }
}

TEST_F(PairTest, DisconnectedBrowserIsToldToAllowItFirst) {
  std::string token = PairedToken("abcd1234");
  ASSERT_TRUE(clients_->Revoke("abcd1234"));
  {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  EXPECT_EQ(Body(Call(*server_, Req("GET", "/v1/status", {Bearer(token)})))["authorized"],
            false);
  Response res = Pair(R"({"client":"abcd1234"})");
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(Code(res), "pairing_blocked");
  EXPECT_EQ(LastCode(), "") << "no code is shown for a disconnected browser";
  ASSERT_TRUE(clients_->Allow("abcd1234"));
  EXPECT_FALSE(PairedToken("abcd1234").empty());
}

}  // namespace
}  // namespace lumbra::api
