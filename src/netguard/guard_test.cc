#include "netguard/guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace lumbra::netguard {
namespace {

IP MustIP(std::string_view text) {
  std::optional<IP> ip = ParseIP(text);
  EXPECT_TRUE(ip.has_value()) << text;
  return ip.value_or(IP{});
}

TEST(PrivateTest, RangesAndEmbeddedForms) {
  struct Case {
    const char* ip;
    bool want;
  };
  const Case kCases[] = {
      {"127.0.0.1", true},        {"::1", true},
      {"::ffff:10.1.2.3", true},  {"0.0.0.0", true},
      {"169.254.169.254", true},  {"100.64.0.1", true},
      {"fd00::1", true},          {"ff02::1", true},
      {"64:ff9b::7f00:1", true},  {"64:ff9b::cb00:7105", false},
      {"64:ff9b:1::1", true},     {"2002:c0a8:101::1", true},
      {"2002:cb00:7105::1", false}, {"::7f00:1", true},
      {"::", true},               {"::cb00:7105", false},
      {"198.18.0.1", false},      {"203.0.113.5", false},
      {"8.8.8.8", false},         {"2606:4700::1111", false},
      {"172.31.255.255", true},   {"172.32.0.1", false},
      {"192.0.0.8", true},        {"192.0.2.1", false},
      {"255.255.255.255", true},  {"224.0.0.251", true},
      {"2001:0:1::1", true},      {"2001:1::1", false},
      {"100::1", true},           {"100:0:0:1::1", false},
      {"fe80::1%eth0", true},     {"fec0::1", true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Private(MustIP(c.ip)), c.want) << c.ip;
  }
}

TEST(FakeIPTest, BenchmarkingRangeOnly) {
  EXPECT_TRUE(FakeIP(MustIP("198.18.0.1")));
  EXPECT_TRUE(FakeIP(MustIP("198.19.255.254")));
  EXPECT_TRUE(FakeIP(MustIP("::ffff:198.18.3.4")));
  EXPECT_FALSE(FakeIP(MustIP("198.20.0.1")));
  EXPECT_FALSE(FakeIP(MustIP("203.0.113.5")));
}

TEST(PrivateNameTest, LocalByForm) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case kCases[] = {
      {"printer", true},         {"LOCALHOST.", true},
      {"localhost", true},       {"", true},
      {"a.localhost", true},     {"nas.local", true},
      {"svc.internal", true},    {"box.LAN", true},
      {"r.home.arpa", true},     {"router.lan.", true},
      {"public.example", false}, {"my.lan.example.com", false},
      {"example.com.", false},   {"fe80::1", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PrivateName(c.name), c.want) << c.name;
  }
}

// A resolver that answers from a table and counts its calls.
struct TableLookup {
  std::vector<std::pair<std::string, std::vector<std::string>>> answers;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  Lookup Fn() const {
    return [answers = answers, calls = calls](const core::Context&,
                                              std::string_view host)
               -> core::Result<std::vector<IP>> {
      ++*calls;
      for (const auto& [name, ips] : answers) {
        if (name != host) continue;
        std::vector<IP> out;
        for (const std::string& ip : ips) out.push_back(*ParseIP(ip));
        return out;
      }
      return core::Fail("no such host");
    };
  }
};

TEST(CheckHostTest, LiteralsAndLocalNamesRefusedWithoutLookup) {
  TableLookup lookup;
  for (const char* host :
       {"127.0.0.1", "[::1]", "::ffff:10.1.2.3", "0.0.0.0", "169.254.169.254",
        "100.64.0.1", "fd00::1", "ff02::1", "64:ff9b::7f00:1",
        "2002:c0a8:101::1", "printer", "LOCALHOST.", "[fe80::1%eth0]"}) {
    core::Result<std::vector<IP>> r =
        CheckHost(core::Context::Background(), host, lookup.Fn());
    ASSERT_FALSE(r.has_value()) << host;
    EXPECT_TRUE(core::Is(r.error(), ErrPrivate)) << host;
    EXPECT_EQ(r.error().Message(),
              "addresses on this Mac or the local network are not fetched");
  }
  EXPECT_EQ(lookup.calls->load(), 0);
}

TEST(CheckHostTest, PublicLiteralsPass) {
  for (const char* host : {"64:ff9b::cb00:7105", "198.18.0.1", "203.0.113.5.",
                           "[2606:4700::1111]"}) {
    core::Result<std::vector<IP>> r =
        CheckHost(core::Context::Background(), host, nullptr);
    ASSERT_TRUE(r.has_value()) << host;
    ASSERT_EQ(r->size(), 1u) << host;
  }
}

TEST(CheckRouteTest, ResolvedAnswersByRoute) {
  TableLookup lookup{{
      {"mixed.example", {"203.0.113.5", "10.0.0.1"}},
      {"mixedfake.example", {"198.18.0.7", "10.0.0.1"}},
      {"fake.example", {"198.18.0.7", "198.18.0.8"}},
      {"inside.example", {"192.168.1.10"}},
      {"public.example", {"203.0.113.5", "2001:db8::5"}},
  }};
  struct Case {
    const char* host;
    Route route;
    bool refused;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"mixed.example", RouteDirect, true, {}},
      {"mixed.example", RouteTunnel, false, {"203.0.113.5"}},
      {"mixed.example", RouteRelay, false, {"203.0.113.5"}},
      {"mixedfake.example", RouteRelay, true, {}},
      {"mixedfake.example", RouteTunnel, false, {"198.18.0.7"}},
      {"fake.example", RouteDirect, false, {"198.18.0.7", "198.18.0.8"}},
      {"fake.example", RouteRelay, false, {"198.18.0.7", "198.18.0.8"}},
      {"inside.example", RouteTunnel, false, {}},
      {"inside.example", RouteRelay, true, {}},
      {"public.example", RouteRelay, false, {"203.0.113.5", "2001:db8::5"}},
      {"nowhere.example", RouteDirect, false, {}},
      {"nowhere.example", RouteRelay, false, {}},
      {"192.168.1.1", RouteTunnel, true, {}},
      {"box.local", RouteTunnel, true, {}},
  };
  for (const Case& c : kCases) {
    core::Result<std::vector<IP>> r =
        CheckRoute(core::Context::Background(), c.host, lookup.Fn(), c.route);
    SCOPED_TRACE(std::string(c.host) + " route " + std::to_string(c.route));
    if (c.refused) {
      ASSERT_FALSE(r.has_value());
      EXPECT_TRUE(core::Is(r.error(), ErrPrivate));
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    std::vector<std::string> got;
    for (const IP& ip : *r) got.push_back(ip.String());
    EXPECT_EQ(got, c.want);
  }
}

TEST(ControlTest, JudgesTheConnectedAddress) {
  EXPECT_TRUE(Control("tcp", "203.0.113.5:443").has_value());
  EXPECT_TRUE(Control("tcp6", "[2606:4700::1111]:80").has_value());
  for (const char* addr : {"127.0.0.1:80", "[fe80::1%eth0]:443", "[::1]:8080",
                           "[::ffff:192.168.0.1]:80"}) {
    core::Result<void> r = Control("tcp", addr);
    ASSERT_FALSE(r.has_value()) << addr;
    EXPECT_TRUE(core::Is(r.error(), ErrPrivate)) << addr;
  }
  for (const char* addr : {"203.0.113.5", "example.com:80"}) {
    core::Result<void> r = Control("tcp", addr);
    ASSERT_FALSE(r.has_value()) << addr;
    EXPECT_FALSE(core::Is(r.error(), ErrPrivate)) << addr;
  }
}

TEST(IPTest, TextRoundTripsAndPrefixes) {
  EXPECT_EQ(MustIP("203.0.113.5").String(), "203.0.113.5");
  EXPECT_EQ(MustIP("2001:DB8:0:0::1").String(), "2001:db8::1");
  EXPECT_EQ(MustIP("fe80::1%eth0").String(), "fe80::1%eth0");
  for (const char* bad : {"1.2.3", "1.2.3.256", "01.2.3.4x", "[::1]", "::1%",
                          "1.2.3.4%eth0", "example.com", ""}) {
    EXPECT_FALSE(ParseIP(bad).has_value()) << bad;
  }
  std::optional<Prefix> p = ParsePrefix("172.16.0.0/12");
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->Contains(MustIP("172.31.0.1")));
  EXPECT_FALSE(p->Contains(MustIP("172.32.0.1")));
  EXPECT_FALSE(p->Contains(MustIP("::ac10:1")));
  EXPECT_FALSE(ParsePrefix("10.0.0.0/33").has_value());
  EXPECT_FALSE(ParsePrefix("10.0.0.0").has_value());
  EXPECT_EQ(JoinHostPort("2001:db8::1", "80"), "[2001:db8::1]:80");
  EXPECT_EQ(JoinHostPort("203.0.113.5", "80"), "203.0.113.5:80");
}

}  // namespace
}  // namespace lumbra::netguard
