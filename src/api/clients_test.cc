#include "api/clients.h"

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "api/tokens.h"
#include "core/format.h"
#include "testutil/testutil.h"

namespace lumbra::api {
namespace {

const core::Time kT0 = std::chrono::system_clock::from_time_t(1700000000);
constexpr char kOrigin[] = "safari-web-extension://abc";

class ClientsTest : public ::testing::Test {
 protected:
  std::string Path() const { return tmp_.Join("api-clients.json"); }
  nlohmann::json File() const {
    return nlohmann::json::parse(testutil::ReadFile(Path()));
  }

  testutil::TempDir tmp_;
};

TEST_F(ClientsTest, FileKeepsOnlyTheTokensDigestWithMode0600) {
  auto c = Clients::Open(Path());
  auto p = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_TRUE(p) << p.error().Message();
  EXPECT_TRUE(p->IsNew);
  EXPECT_EQ(testutil::ModeOf(Path()), 0600);
  std::string text = testutil::ReadFile(Path());
  EXPECT_EQ(text.find(p->Token), std::string::npos);
  auto doc = File();
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["id"], "abcd1234");
  EXPECT_EQ(doc[0]["hash"], HashToken(p->Token));
  EXPECT_EQ(doc[0]["hash"].get<std::string>().size(), 64u);
  EXPECT_FALSE(doc[0].contains("revoked"));

  auto seen = c.Check(p->Token, kT0 + std::chrono::seconds(5));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->ID, "abcd1234");
  EXPECT_EQ(seen->Browser, "Safari");
}

TEST_F(ClientsTest, PairingAgainReplacesTheToken) {
  auto c = Clients::Open(Path());
  auto first = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  auto second = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(second->IsNew);
  EXPECT_FALSE(c.Check(first->Token, kT0));
  EXPECT_TRUE(c.Check(second->Token, kT0));
  EXPECT_EQ(c.List().size(), 1u);
}

TEST_F(ClientsTest, RevokeRenewAndAllow) {
  auto c = Clients::Open(Path());
  auto p = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_TRUE(p);

  ASSERT_TRUE(c.Renew("abcd1234"));
  EXPECT_FALSE(c.Check(p->Token, kT0)) << "renewed";
  auto again = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_TRUE(again) << "a withdrawn browser pairs again";

  ASSERT_TRUE(c.Revoke("abcd1234"));
  EXPECT_FALSE(c.Check(again->Token, kT0)) << "revoked";
  EXPECT_TRUE(c.Blocked("abcd1234"));
  auto refused = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::Is(refused.error(), ErrBrowserDisconnected));

  ASSERT_TRUE(c.Allow("abcd1234"));
  auto fresh = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->IsNew);

  ASSERT_TRUE(c.Allow("abcd1234"));
  EXPECT_EQ(File(), nlohmann::json::array());
  // Changing an unknown browser is no error and writes nothing.
  EXPECT_TRUE(c.Revoke("unknown-id"));
}

TEST_F(ClientsTest, BoundDropsTheBrowserSeenLongestAgoNeverTheNewOne) {
  auto c = Clients::Open(Path());
  std::vector<std::string> tokens;
  for (int i = 0; i < kMaxClients; ++i) {
    auto p = c.Pair(core::Sprintf("client-%02d", i), "Chrome", kOrigin,
                    kT0 + std::chrono::seconds(i));
    ASSERT_TRUE(p);
    tokens.push_back(p->Token);
  }
  ASSERT_TRUE(c.Revoke("client-00"));  // revoked: kept, not counted
  ASSERT_TRUE(c.Pair("client-50", "Chrome", kOrigin,
                     kT0 + std::chrono::seconds(100)));
  EXPECT_EQ(c.List().size(), 51u) << "one connected slot was free";
  // Seen long ago, although paired last but one.
  ASSERT_TRUE(c.Check(tokens[1], kT0 + std::chrono::hours(1)));
  // "client-51" is paired at the earliest time of all, yet is spared.
  ASSERT_TRUE(c.Pair("client-51", "Chrome", kOrigin, kT0 - std::chrono::hours(1)));
  std::set<std::string> ids;
  for (const auto& cl : c.List()) ids.insert(cl.ID);
  EXPECT_TRUE(ids.contains("client-00"));
  EXPECT_TRUE(ids.contains("client-01"));
  EXPECT_TRUE(ids.contains("client-51"));
  EXPECT_FALSE(ids.contains("client-02")) << "seen longest ago";
}

TEST_F(ClientsTest, TokenWithoutThePairedPrefixNeverTouchesTheRegister) {
  auto c = Clients::Open(Path());
  auto p = c.Pair("abcd1234", "Safari", kOrigin, kT0);
  ASSERT_TRUE(p);
  std::string before = testutil::ReadFile(Path());
  std::string bare = p->Token.substr(kClientTokenPrefix.size());
  EXPECT_FALSE(c.Check(bare, kT0 + std::chrono::hours(1)));
  EXPECT_EQ(testutil::ReadFile(Path()), before);
  EXPECT_EQ(c.List()[0].LastSeen, kT0);
}

TEST_F(ClientsTest, OpenReadsBackWhatWasSavedAndSurvivesGarbage) {
  {
    auto c = Clients::Open(Path());
    ASSERT_TRUE(c.Pair("abcd1234", "Safari", kOrigin, kT0));
    ASSERT_TRUE(c.Revoke("abcd1234"));
  }
  auto back = Clients::Open(Path());
  ASSERT_EQ(back.List().size(), 1u);
  EXPECT_TRUE(back.List()[0].Revoked);
  EXPECT_EQ(back.List()[0].Paired, kT0);

  testutil::WriteFile(Path(), "not json");
  auto garbage = Clients::Open(Path());
  EXPECT_TRUE(garbage.List().empty());
  ASSERT_TRUE(garbage.Pair("abcd1234", "Safari", kOrigin, kT0));
  EXPECT_EQ(File().size(), 1u) << "the next change writes the file again";
}

}  // namespace
}  // namespace lumbra::api
