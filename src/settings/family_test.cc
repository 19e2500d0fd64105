#include "settings/family.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "settings/document.h"
#include "vivarorer/mirror/sources.h"
#include "vivarorer/settings/endpoints.h"

namespace lumbra::settings {
namespace {

using List = std::vector<std::string>;

TEST(SharedTest, ReadAndWriteSharedValues) {
  Settings s = Defaults();
  EXPECT_EQ(s.Shared("network.hfEndpoints"), "auto");
  EXPECT_EQ(s.Shared("general.language"), "");

  s.SetShared("general.language", " zh-Hans ");
  s.SetShared("network.proxy", "direct");
  s.SetShared("models.root", "/models ");
  s.SetShared("network.hfEndpoints", "mirror");
  EXPECT_EQ(s.General.Language, "zh-Hans");
  EXPECT_EQ(s.Shared("network.proxy"), "direct");
  EXPECT_EQ(s.Models.Root, "/models");
  EXPECT_EQ(s.Shared("network.hfEndpoints"), "mirror");

  s.SetShared("network.hfEndpoints", " auto ");
  EXPECT_EQ(s.Network.HFEndpoints, "");

  Settings before = s;
  s.SetShared("models.backup", "on");
  EXPECT_EQ(s, before);
  EXPECT_EQ(s.Shared("models.backup"), "");
}

TEST(SharedTest, SameShared) {
  struct Case {
    const char* key;
    const char* a;
    const char* b;
    bool same;
  };
  const Case kCases[] = {
      {"network.proxy", " direct", "direct", true},
      {"network.hfEndpoints", "", "auto", true},
      {"network.hfEndpoints", "https://a.example/", "https://a.example", true},
      {"models.root", "/a/b/", "/a/b", true},
      {"models.root", "relative", " relative", false},  // refused: compared unchanged
      {"models.root", "relative", "relative", true},
      {"general.language", "en", "EN", false},
      {"other.key", "x", "x", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SameShared(c.key, c.a, c.b), c.same) << c.key << " " << c.a << " " << c.b;
  }
}

TEST(SharedTest, EndpointNormalisation) {
  const std::string a = "https://a.example/hub";
  const std::string b = "https://b.example";
  struct Case {
    std::string stored;
    std::string want;
  };
  const Case kCases[] = {
      {" auto ", ""},
      {"", ""},
      {" mirror", "mirror"},
      {"official ", "official"},
      {a + "/   " + a + "//\t " + b, a + " " + b},
      {"/// " + b + "/", b},
  };
  for (const auto& c : kCases) {
    Network n;
    n.HFEndpoints = c.stored;
    Models m;
    m.Root = "  /m  ";
    n.Proxy = " http://proxy:8080 ";
    internal::NormalizeShared(n, m);
    EXPECT_EQ(n.HFEndpoints, c.want) << c.stored;
    EXPECT_EQ(n.Proxy, "http://proxy:8080");
    EXPECT_EQ(m.Root, "/m");
  }
}

TEST(NetworkTest, EndpointsAndSources) {
  ::unsetenv("BRISEL_GITHUB_SOURCES");
  Network n;
  EXPECT_TRUE(n.Endpoints().empty());
  n.HFEndpoints = "auto";
  EXPECT_TRUE(n.Endpoints().empty());
  n.HFEndpoints = "official";
  EXPECT_EQ(n.Endpoints(), List{std::string(vivarorer::settings::kOfficialEndpoint)});
  EXPECT_EQ(n.GitHubSources(), List{std::string(vivarorer::mirror::kGitHub)});
  n.HFEndpoints = "mirror";
  EXPECT_EQ(n.Endpoints(), List{std::string(vivarorer::settings::kMirrorEndpoint)});
  EXPECT_EQ(n.GitHubSources(), List{std::string(vivarorer::mirror::kMakerMirror)});
  n.HFEndpoints = "https://a.example https://b.example";
  EXPECT_EQ(n.Endpoints(), (List{"https://a.example", "https://b.example"}));
  EXPECT_EQ(n.GitHubSources().size(), 2u);
}

TEST(FamilyTest, FollowAndConflicts) {
  Family f;
  EXPECT_FALSE(f.Joined());
  for (std::string_view key : kFamilyKeys) EXPECT_TRUE(f.Follows(key)) << key;

  f.Follow.emplace();  // a join that recorded no keys
  EXPECT_TRUE(f.Joined());
  EXPECT_TRUE(f.Follows("network.proxy"));

  f.Conflicts = std::map<std::string, std::string>{{"network.proxy", "direct"},
                                                   {"models.root", "/m"}};
  EXPECT_TRUE(f.HasConflict("network.proxy"));
  f.SetFollow("network.proxy", false);
  EXPECT_FALSE(f.Follows("network.proxy"));
  EXPECT_FALSE(f.HasConflict("network.proxy"));
  ASSERT_TRUE(f.Conflicts.has_value());

  f.Dismiss("models.root");
  EXPECT_FALSE(f.Conflicts.has_value());  // an emptied map is removed
  f.Dismiss("models.root");
  EXPECT_FALSE(f.Conflicts.has_value());

  Family fresh;
  fresh.SetFollow("general.language", true);
  EXPECT_TRUE(fresh.Joined());
  EXPECT_EQ(fresh.Follow->size(), 1u);
}

}  // namespace
}  // namespace lumbra::settings
