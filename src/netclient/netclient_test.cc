#include "netclient/netclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "fetch/net_error.h"
#include "netclient/test_util.h"
#include "testutil/testutil.h"

namespace lumbra::netclient {
namespace {

using testing::LoopServer;
using testing::Reply;
using testing::Seen;

// A resolver answering one address for every name, counting its calls.
struct FixedLookup {
  std::string answer;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  netguard::Lookup Fn() const {
    return [answer = answer, calls = calls](const core::Context&, std::string_view)
               -> core::Result<std::vector<netguard::IP>> {
      ++*calls;
      return std::vector<netguard::IP>{*netguard::ParseIP(answer)};
    };
  }
};

// Guarded options resolving through lookup.
Options GuardedBy(const FixedLookup& lookup) {
  Options o;
  o.Guard = true;
  o.Lookup = lookup.Fn();
  return o;
}

// A proxy's answer: a CONNECT opens the tunnel, any other request gets
// answer.
std::string Tunnel(const Seen& s, std::string answer) {
  if (s.method == "CONNECT") return "HTTP/1.1 200 Connection established\r\n\r\n";
  return answer;
}

// No proxy variable of the environment may reach these tests.
struct NoProxyEnv {
  testutil::ScopedEnv a{"HTTPS_PROXY", std::nullopt}, b{"https_proxy", std::nullopt},
      c{"HTTP_PROXY", std::nullopt}, d{"http_proxy", std::nullopt},
      e{"NO_PROXY", std::nullopt}, f{"no_proxy", std::nullopt},
      g{"ALL_PROXY", std::nullopt}, h{"all_proxy", std::nullopt};
};

std::string Fetch(const Client& client, const std::string& url, int* status = nullptr) {
  core::Result<Response> r = client.Get(core::Context::Background(), url);
  if (!r) return "error: " + r.error().Message();
  if (status != nullptr) *status = r->status;
  core::Result<std::string> body = ReadAll(*r->body, 1 << 20);
  if (!body) return "body error: " + body.error().Message();
  return *body;
}

TEST(GuardedDirectTest, PrivateAnswerRefusedUnlessAllowed) {
  NoProxyEnv env;
  LoopServer server([](const Seen&) { return Reply(200, "OK", "hello"); });
  FixedLookup lookup{"127.0.0.1"};
  std::string url = "http://public.example:" + std::to_string(server.port()) + "/a";

  Options guarded;
  guarded.Guard = true;
  guarded.Lookup = lookup.Fn();
  core::Result<Response> r = New("direct", guarded).Get(core::Context::Background(), url);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), netguard::ErrPrivate)) << r.error().Message();
  EXPECT_TRUE(server.Requests().empty());

  Options allowed = guarded;
  allowed.AllowPrivate = true;
  int status = 0;
  EXPECT_EQ(Fetch(New("direct", allowed), url, &status), "hello");
  EXPECT_EQ(status, 200);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].host,
            "public.example:" + std::to_string(server.port()));
}

TEST(GuardedDirectTest, LocalLinksRefusedBeforeAnyConnection) {
  NoProxyEnv env;
  LoopServer server([](const Seen&) { return Reply(200, "OK"); });
  std::string port = std::to_string(server.port());
  FixedLookup lookup{"203.0.113.5"};
  Options o = GuardedBy(lookup);
  // The proxy setting names a proxy on this machine: reaching it is allowed,
  // a page on this machine is not (loopback links never use a proxy).
  for (const std::string& setting : {std::string("direct"), server.Address()}) {
    Client client = New(setting, o);
    for (const std::string& url : std::vector<std::string>{
             "http://127.0.0.1:" + port + "/", "http://localhost:" + port + "/",
          "http://[::1]:" + port + "/", "http://0x7f.0.0.1:" + port + "/",
          "http://10.0.0.5/", "http://printer/", "https://192.168.1.1/"}) {
      core::Result<Response> r = client.Get(core::Context::Background(), url);
      ASSERT_FALSE(r.has_value()) << setting << " " << url;
      EXPECT_TRUE(core::Is(r.error(), netguard::ErrPrivate))
          << url << ": " << r.error().Message();
    }
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(lookup.calls->load(), 0);
}

TEST(GuardedProxyTest, PlainHTTPGoesThroughATunnelToTheCheckedAddress) {
  NoProxyEnv env;
  LoopServer proxy([](const Seen& s) { return Tunnel(s, Reply(200, "OK", "via tunnel")); });
  FixedLookup lookup{"203.0.113.5"};
  Options o = GuardedBy(lookup);
  EXPECT_EQ(Fetch(New(proxy.Address(), o), "http://public.example/page"), "via tunnel");
  std::vector<Seen> seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "CONNECT");
  EXPECT_EQ(seen[0].target, "203.0.113.5:80");
  EXPECT_TRUE(seen[1].tunnelled);
  EXPECT_EQ(seen[1].target, "/page");
  EXPECT_EQ(seen[1].host, "public.example");
  EXPECT_EQ(lookup.calls->load(), 1);
}

TEST(GuardedProxyTest, RedirectToThisMachineIsRefused) {
  NoProxyEnv env;
  LoopServer proxy([](const Seen& s) {
    return Tunnel(s, Reply(302, "Found", "", "Location: http://127.0.0.1:9/\r\n"));
  });
  FixedLookup lookup{"203.0.113.5"};
  Options o = GuardedBy(lookup);
  core::Result<Response> r =
      New(proxy.Address(), o).Get(core::Context::Background(), "http://public.example/");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), netguard::ErrPrivate)) << r.error().Message();
}

TEST(GuardedProxyTest, TunnelRefusals) {
  NoProxyEnv env;
  LoopServer proxy([](const Seen& s) {
    if (s.target.starts_with("203.0.113.5")) {
      return Reply(407, "Proxy Authentication Required");
    }
    return Reply(403, "Forbidden");
  });
  FixedLookup lookup{"203.0.113.5"};
  Options o = GuardedBy(lookup);
  Client client = New("http://" + proxy.Address(), o);
  core::Result<Response> r =
      client.Get(core::Context::Background(), "http://public.example/");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "netclient: the proxy refused a tunnel to 203.0.113.5:80: 407 Proxy "
            "Authentication Required");

  // HTTPS goes to the proxy by name, even when the name resolves locally.
  FixedLookup inside{"192.168.1.1"};
  o.Lookup = inside.Fn();
  r = New(proxy.Address(), o).Get(core::Context::Background(), "https://inside.example/");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(),
            "netclient: the proxy refused a tunnel to inside.example:443: 403 Forbidden");
}

TEST(GuardedProxyTest, FakeOnlyNameGoesToTheProxyUnchanged) {
  NoProxyEnv env;
  LoopServer proxy([](const Seen&) { return Reply(200, "OK", "relayed"); });
  FixedLookup lookup{"198.18.0.9"};
  Options o = GuardedBy(lookup);
  EXPECT_EQ(Fetch(New("http://ann:s%20cret@" + proxy.Address(), o), "http://fake.example/x"),
            "relayed");
  std::vector<Seen> seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "http://fake.example/x");
  // "ann:s cret" in Base64.
  EXPECT_NE(seen[0].head.find("Proxy-Authorization: Basic YW5uOnMgY3JldA=="),
            std::string::npos)
      << seen[0].head;
}

TEST(ProxyTest, TheEnvironmentCannotOverruleTheChosenProxy) {
  NoProxyEnv env;
  LoopServer proxy([](const Seen&) { return Reply(200, "OK", "proxied"); });
  LoopServer direct([](const Seen&) { return Reply(200, "OK", "direct"); });
  testutil::ScopedEnv no_proxy("NO_PROXY", "*");
  testutil::ScopedEnv http_proxy("http_proxy", proxy.URL());
  EXPECT_EQ(Fetch(New(proxy.Address(), {}), "http://public.example/"), "proxied");
  EXPECT_EQ(Fetch(New("direct", {}), direct.URL() + "/"), "direct");
  EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST(GuardedProxyTest, SocksProxiesAreAskedByNameOrByTheCheckedAddress) {
  NoProxyEnv env;
  LoopServer socks([](const Seen&) { return Reply(200, "OK", "socks"); }, false, true);
  FixedLookup lookup{"203.0.113.5"};
  Client client = New("socks5://" + socks.Address(), GuardedBy(lookup));
  // Plain HTTP: the checked address, the name kept in the Host field.
  EXPECT_EQ(Fetch(client, "http://public.example/p"), "socks");
  // HTTPS: the name, never a locally resolved address.
  EXPECT_FALSE(client.Get(core::Context::Background(), "https://public.example/").has_value());
  std::vector<Seen> seen = socks.Requests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "203.0.113.5:80");
  EXPECT_EQ(seen[1].host, "public.example");
  EXPECT_EQ(seen[2].method, "SOCKS");
  EXPECT_EQ(seen[2].target, "name:public.example:443");
}

TEST(ClientTest, RedirectsDropCredentialsAcrossHosts) {
  NoProxyEnv env;
  LoopServer second([](const Seen&) { return Reply(200, "OK", "landed"); }, /*v6=*/true);
  LoopServer first([&](const Seen& s) {
    if (s.target == "/start") return Reply(302, "Found", "", "Location: /same\r\n");
    return Reply(307, "Temporary Redirect", "",
                 "Location: " + second.URL() + "/end\r\n");
  });
  Request req;
  req.url = first.URL() + "/start";
  req.header.Set("Authorization", "Bearer t");
  req.header.Set("Cookie", "a=b");
  core::Result<Response> r = New("direct", {}).Do(req);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(ReadAll(*r->body, 100).value_or(""), "landed");
  std::vector<Seen> a = first.Requests();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NE(a[1].head.find("Authorization: Bearer t"), std::string::npos);
  std::vector<Seen> b = second.Requests();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].head.find("Authorization"), std::string::npos);
  EXPECT_EQ(b[0].head.find("Cookie"), std::string::npos);
}

TEST(ClientTest, StopsAfterTenRedirects) {
  NoProxyEnv env;
  LoopServer loop([](const Seen&) {
    return Reply(302, "Found", "", "Location: /again\r\n");
  });
  core::Result<Response> r =
      New("direct", {}).Get(core::Context::Background(), loop.URL() + "/");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "netclient: stopped after 10 redirects");
  EXPECT_EQ(loop.Requests().size(), 11u);
}

TEST(ClientTest, ReusesAConnectionOnlyAfterABodyReadToItsEnd) {
  NoProxyEnv env;
  const std::string big(16 << 20, 'x');
  LoopServer server([&](const Seen& s) {
    return testing::KeepAliveReply(200, "OK", s.target == "/3" ? big : "ab");
  });
  Client client = New("direct", {});
  EXPECT_EQ(Fetch(client, server.URL() + "/1"), "ab");
  EXPECT_EQ(Fetch(client, server.URL() + "/2"), "ab");
  {
    core::Result<Response> r = client.Get(core::Context::Background(), server.URL() + "/3");
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    char one = 0;
    ASSERT_EQ(r->body->Read(&one, 1).value_or(0), 1u);
  }  // closed with most of it unread
  EXPECT_EQ(Fetch(client, server.URL() + "/4"), "ab");
  std::vector<Seen> seen = server.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].conn, seen[0].conn);
  EXPECT_EQ(seen[2].conn, seen[0].conn);
  EXPECT_NE(seen[3].conn, seen[0].conn);
}

TEST(ClientTest, OnlyHTTPAndHTTPS) {
  for (const char* url : {"file:///etc/passwd", "ftp://example.com/x", "gopher://x/"}) {
    core::Result<Response> r = New("direct", {}).Get(core::Context::Background(), url);
    EXPECT_FALSE(r.has_value()) << url;
  }
}

TEST(ClientTest, LargeBodyStreamsWhole) {
  NoProxyEnv env;
  std::string big(9 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  LoopServer server([&](const Seen&) { return Reply(200, "OK", big); });
  core::Result<Response> r =
      New("direct", {}).Get(core::Context::Background(), server.URL() + "/big");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->content_length, static_cast<int64_t>(big.size()));
  core::Result<std::string> body = ReadAll(*r->body, big.size());
  ASSERT_TRUE(body.has_value()) << body.error().Message();
  EXPECT_TRUE(*body == big);
}

TEST(ClientTest, PostBodyArrivesAndIsReportedWritten) {
  NoProxyEnv env;
  LoopServer server([](const Seen& s) { return Reply(201, "Created", s.body); });
  Request req;
  req.method = "POST";
  req.url = server.URL() + "/post";
  req.body = "name=value";
  bool written = false;
  req.on_written = [&] { written = true; };
  core::Result<Response> r = New("direct", {}).Do(req);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->status_line, "201 Created");
  EXPECT_EQ(ReadAll(*r->body, 100).value_or(""), "name=value");
  EXPECT_TRUE(written);
  EXPECT_EQ(server.Requests()[0].method, "POST");
  EXPECT_NE(server.Requests()[0].head.find("\r\nUser-Agent: Lumbra\r\n"), std::string::npos);
  // Only the fields the caller set, besides the client's name.
  EXPECT_EQ(server.Requests()[0].head.find("\r\nAccept:"), std::string::npos);
}

TEST(ClientTest, NetworkFailuresCarryTheirDetails) {
  NoProxyEnv env;
  int port = 0;
  {
    LoopServer closed([](const Seen&) { return std::string(); });
    port = closed.port();
  }
  core::Result<Response> r = New("direct", {}).Get(
      core::Context::Background(), "http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(r.has_value());
  const fetch::NetError* ne = core::As<fetch::NetError>(r.error());
  ASSERT_NE(ne, nullptr) << r.error().Message();
  EXPECT_EQ(ne->Op, "dial");

  // Through a proxy that does not listen, the failed connection is the
  // proxy's, not the site's.
  r = New("127.0.0.1:" + std::to_string(port), {})
          .Get(core::Context::Background(), "http://public.example/page");
  ASSERT_FALSE(r.has_value());
  ne = core::As<fetch::NetError>(r.error());
  ASSERT_NE(ne, nullptr) << r.error().Message();
  EXPECT_EQ(ne->Op, "proxy");
  EXPECT_NE(r.error().Message().find("failed to connect to proxy"), std::string::npos)
      << r.error().Message();
}

TEST(ClientTest, CancelAndHeaderLimitEndAWaitingRequest) {
  NoProxyEnv env;
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  LoopServer slow([&](const Seen&) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return Reply(200, "OK");
  });
  auto [ctx, cancel] = core::WithCancel(core::Context::Background());
  std::jthread canceller([&, cancel = cancel] {
    slow.WaitRequests(1);
    cancel();
  });
  core::Result<Response> r = New("direct", {}).Get(ctx, slow.URL() + "/");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled)) << r.error().Message();

  Options o;
  o.Header = std::chrono::milliseconds(100);
  r = New("direct", o).Get(core::Context::Background(), slow.URL() + "/");
  ASSERT_FALSE(r.has_value());
  const fetch::NetError* ne = core::As<fetch::NetError>(r.error());
  ASSERT_NE(ne, nullptr) << r.error().Message();
  EXPECT_TRUE(ne->Timeout);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

TEST(ClientTest, TimeoutCoversReadingTheBody) {
  NoProxyEnv env;
  // Promises ten bytes, sends two, then waits for a next request.
  LoopServer stall([](const Seen&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
  });
  Options o;
  o.Timeout = std::chrono::milliseconds(200);
  core::Result<Response> r = New("direct", o).Get(core::Context::Background(), stall.URL());
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  core::Result<std::string> body = ReadAll(*r->body, 100);
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(core::Is(body.error(), core::ErrDeadlineExceeded)) << body.error().Message();
}

TEST(LiveTest, RebuildsOnlyWhenTheSettingChanges) {
  NoProxyEnv env;
  // Keeps connections open, so a connection shows which transport sent.
  LoopServer server([](const Seen& s) {
    return testing::KeepAliveReply(200, "OK", "at:" + s.target);
  });
  std::mutex mu;
  std::string setting = "direct";
  std::atomic<int> asked = 0;
  std::shared_ptr<Transport> live = Live(
      [&] {
        ++asked;
        std::lock_guard lock(mu);
        return setting;
      },
      Options{});
  Client client(live, {});
  auto set = [&](std::string value) {
    std::lock_guard lock(mu);
    setting = std::move(value);
  };
  EXPECT_EQ(Fetch(client, server.URL() + "/1"), "at:/1");
  EXPECT_EQ(Fetch(client, server.URL() + "/2"), "at:/2");
  set(" direct");  // another text, another transport
  EXPECT_EQ(Fetch(client, server.URL() + "/3"), "at:/3");
  set(server.Address());  // now a proxy
  EXPECT_EQ(Fetch(client, "http://public.example/4"), "at:http://public.example/4");
  EXPECT_EQ(asked.load(), 4);
  std::vector<Seen> seen = server.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].conn, seen[0].conn);
  EXPECT_NE(seen[2].conn, seen[1].conn);
  EXPECT_NE(seen[3].conn, seen[2].conn);
}

TEST(RouteTest, ByProxyAndScheme) {
  NoProxyEnv env;
  ProxyChooser fixed = Proxy("proxy.lan:3128");
  EXPECT_EQ(Route(fixed, "http://example.com/"), netguard::RouteRelay);
  EXPECT_EQ(Route(fixed, "https://example.com/"), netguard::RouteTunnel);
  EXPECT_EQ(Route(fixed, "http://127.0.0.1/"), netguard::RouteDirect);
  EXPECT_EQ(Route(Proxy("direct"), "http://example.com/"), netguard::RouteDirect);
  EXPECT_EQ(Route(Proxy(""), "http://example.com/"), netguard::RouteDirect);
  EXPECT_TRUE(Automatic(" \t"));
  EXPECT_FALSE(Automatic("direct"));
}

}  // namespace
}  // namespace lumbra::netclient
