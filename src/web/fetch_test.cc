#include "web/fetch.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "netclient/test_util.h"
#include "testutil/testutil.h"
#include "web/explain.h"

namespace lumbra::web {
namespace {

using netclient::testing::LoopServer;
using netclient::testing::Reply;
using netclient::testing::Seen;

using std::chrono::milliseconds;

// No proxy variable of the environment may reach these tests.
struct NoProxyEnv {
  testutil::ScopedEnv a{"HTTPS_PROXY", std::nullopt}, b{"https_proxy", std::nullopt},
      c{"HTTP_PROXY", std::nullopt}, d{"http_proxy", std::nullopt},
      e{"NO_PROXY", std::nullopt}, f{"no_proxy", std::nullopt},
      g{"ALL_PROXY", std::nullopt}, h{"all_proxy", std::nullopt};
};

ClientOptions Local() {
  ClientOptions o;
  o.proxy = "direct";
  o.allow_private = true;
  return o;
}

// A resolver that answers every name with one address.
netguard::Lookup Answer(const char* ip) {
  return [ip](const core::Context&, std::string_view)
             -> core::Result<std::vector<netguard::IP>> {
    return std::vector<netguard::IP>{*netguard::ParseIP(ip)};
  };
}

core::Result<Response> Fetch(const Client& c, const std::string& url, int64_t limit = 1 << 20,
                             const std::string& referer = "") {
  return c.Get(core::Context::Background(), url, referer, limit);
}

std::string ErrorOf(const core::Result<Response>& r) {
  return r ? "no error" : r.error().Message();
}

// A port where nothing listens.
int ClosedPort() {
  LoopServer closed([](const Seen&) { return std::string(); });
  return closed.port();
}

// A loopback server for one connection, run by serve with the accepted
// socket.
class RawServer {
 public:
  explicit RawServer(std::function<void(int)> serve) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd_, 4) != 0) {
      std::abort();
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      serve(c);
    });
  }
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // Reads up to the end of a request head.
  static void ReadHead(int c) {
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  static void Send(int c, std::string_view text) {
    (void)::send(c, text.data(), text.size(), MSG_NOSIGNAL);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A chain of redirects: /r/N answers with a redirect to /r/N-1, /r/0 with
// the page.
std::string Chain(const Seen& s) {
  int left = std::atoi(s.target.c_str() + 3);
  if (left == 0) return Reply(200, "OK", "end of chain");
  return Reply(302, "Found", "", "Location: /r/" + std::to_string(left - 1) + "\r\n");
}

TEST(FetchTest, RedirectChainsEndAtTenRequests) {
  NoProxyEnv env;
  LoopServer server(Chain);
  Client client(Local());
  core::Result<Response> r = Fetch(client, server.URL() + "/r/9");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Body, "end of chain");
  EXPECT_EQ(r->URL, server.URL() + "/r/0");
  EXPECT_EQ(server.Requests().size(), 10u);

  r = Fetch(client, server.URL() + "/r/10");
  EXPECT_EQ(ErrorOf(r), "web: too many redirects");
  EXPECT_EQ(server.Requests().size(), 20u);  // the eleventh was never sent
}

TEST(FetchTest, RedirectToAnotherSchemeIsRefusedBeforeAnyRead) {
  NoProxyEnv env;
  struct Case {
    const char* location;
    const char* error;
  } cases[] = {
      {"file:///etc/passwd", "web: redirect to \"file\""},
      {"ftp://files.example.com/a", "web: redirect to \"ftp\""},
  };
  for (const Case& c : cases) {
    LoopServer server([&](const Seen&) {
      return Reply(302, "Found", "", std::string("Location: ") + c.location + "\r\n");
    });
    core::Result<Response> r = Fetch(Client(Local()), server.URL() + "/");
    EXPECT_EQ(ErrorOf(r), c.error) << c.location;
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST(FetchTest, BodyLimit) {
  NoProxyEnv env;
  constexpr int64_t kLimit = 100;
  // Without a length the body is read until the connection closes.
  auto unsized = [](size_t n) {
    return "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(n, 'x');
  };
  struct Case {
    std::string reply;
    std::string error;  // "" for success; "URL" stands for the address
  } cases[] = {
      {Reply(200, "OK", std::string(kLimit, 'x')), ""},
      {unsized(kLimit), ""},
      {Reply(200, "OK", std::string(kLimit + 1, 'x')), "URL: 101 bytes: web: too large"},
      {unsized(kLimit + 1), "URL: over 100 bytes: web: too large"},
  };
  for (const Case& c : cases) {
    LoopServer server([&](const Seen&) { return c.reply; });
    std::string url = server.URL() + "/page";
    core::Result<Response> r = Fetch(Client(Local()), url, kLimit);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(r->Body.size(), static_cast<size_t>(kLimit));
      continue;
    }
    std::string want = c.error;
    want.replace(0, 3, url);
    EXPECT_EQ(ErrorOf(r), want);
    EXPECT_TRUE(!r && r.error().Is(ErrTooLarge));
  }
}

TEST(FetchTest, ResponseAndRequestHeaders) {
  NoProxyEnv env;
  LoopServer server([](const Seen& s) {
    if (s.target == "/missing") return Reply(404, "Not Found", "gone");
    return Reply(200, "OK", "<p>page</p>", "Content-Type: TEXT/HTML; charset=ISO-8859-1\r\n");
  });
  Client client(Local());
  std::string page = server.URL() + "/page";
  core::Result<Response> r = Fetch(client, page, 1 << 20, page + "?q=1#top");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->ContentType, "text/html");
  EXPECT_EQ(r->Charset, "ISO-8859-1");
  const std::string head = server.Requests()[0].head;
  EXPECT_NE(head.find("\r\nUser-Agent: " + std::string(kUserAgent) + "\r\n"), std::string::npos)
      << head;
  EXPECT_EQ(head.find("\r\nAccept:"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAccept-Language: zh-CN,zh;q=0.9,en;q=0.8\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nReferer: " + page + "?q=1\r\n"), std::string::npos) << head;

  r = Fetch(client, server.URL() + "/missing");
  EXPECT_EQ(ErrorOf(r), "web: " + server.URL() + "/missing: HTTP 404");
  const HTTPError* http = r ? nullptr : core::As<HTTPError>(r.error());
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(http->Status, 404);
  EXPECT_EQ(http->URL, server.URL() + "/missing");

  for (const char* bad : {"ftp://example.com/a", "http:///path", "example.com/a", ""}) {
    EXPECT_EQ(ErrorOf(Fetch(client, bad)),
              "web: not a web address: \"" + std::string(bad) + "\"");
  }
}

TEST(FetchTest, StalledBodyIsCut) {
  NoProxyEnv env;
  // Promises ten bytes, sends two, then waits for a next request.
  LoopServer server([](const Seen&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
  });
  ClientOptions o = Local();
  o.stall = milliseconds(200);
  Client client(o);
  core::Result<Response> r = Fetch(client, server.URL() + "/");
  EXPECT_EQ(ErrorOf(r), "web: the download stalled");
  EXPECT_TRUE(!r && r.error().Is(ErrStalled));

  // Through Open the bytes before the stall arrive first.
  core::Result<netclient::Response> open =
      client.Open(core::Context::Background(), server.URL() + "/", "");
  ASSERT_TRUE(open.has_value()) << open.error().Message();
  char buf[16];
  size_t got = 0;
  core::Result<size_t> n;
  while ((n = open->body->Read(buf + got, sizeof buf - got)) && *n > 0) got += *n;
  EXPECT_EQ(std::string(buf, got), "ab");
  ASSERT_FALSE(n.has_value());
  EXPECT_TRUE(n.error().Is(ErrStalled)) << n.error().Message();
}

TEST(FetchTest, TricklingBodyNeverStalls) {
  NoProxyEnv env;
  // Each byte comes well within the stall time, all of them well after it.
  RawServer server([](int c) {
    RawServer::ReadHead(c);
    RawServer::Send(c, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    for (char b : std::string("abcde")) {
      std::this_thread::sleep_for(milliseconds(150));
      RawServer::Send(c, std::string_view(&b, 1));
    }
    ::close(c);
  });
  ClientOptions o = Local();
  o.stall = milliseconds(400);
  core::Result<Response> r = Fetch(Client(o), server.URL() + "/");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Body, "abcde");
}

TEST(FetchTest, GuardRefusesThisMachineBeforeAnyRequest) {
  NoProxyEnv env;
  LoopServer server([](const Seen&) { return Reply(200, "OK", "secret"); });
  ClientOptions o;
  o.proxy = "direct";
  o.lookup = Answer("127.0.0.1");
  Client client(o);
  const std::string port = std::to_string(server.port());
  for (std::string url : {"http://127.0.0.1:" + port + "/", "http://pages.example.com:" + port + "/"}) {
    core::Result<Response> r = Fetch(client, url);
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_TRUE(r.error().SameAs(netguard::ErrPrivate)) << r.error().Message();
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST(FetchTest, GuardRefusesRedirectsFromPublicPagesToPrivateOnes) {
  NoProxyEnv env;
  // The page is reached through a proxy on this machine (which the guard
  // allows), so that its address can be public.
  std::string location;
  LoopServer proxy([&](const Seen& s) {
    if (s.method == "CONNECT") return std::string("HTTP/1.1 200 Connection established\r\n\r\n");
    if (s.target == "/page") return Reply(302, "Found", "", "Location: " + location + "\r\n");
    return Reply(200, "OK", "secret");
  });
  ClientOptions o;
  o.proxy = proxy.Address();
  o.lookup = [](const core::Context&, std::string_view host)
      -> core::Result<std::vector<netguard::IP>> {
    return std::vector<netguard::IP>{
        *netguard::ParseIP(host == "intranet.example.com" ? "10.1.2.3" : "93.184.216.34")};
  };
  Client client(o);
  for (const char* to : {"http://127.0.0.1:8080/secret", "http://intranet.example.com/secret",
                         "http://[::1]/secret"}) {
    location = to;
    size_t before = proxy.Requests().size();
    core::Result<Response> r = Fetch(client, "http://public.example.com/page");
    ASSERT_FALSE(r.has_value()) << to;
    EXPECT_TRUE(r.error().SameAs(netguard::ErrPrivate)) << to << ": " << r.error().Message();
    for (size_t i = before; i < proxy.Requests().size(); ++i) {
      EXPECT_NE(proxy.Requests()[i].target, "/secret") << to;
    }
  }
  // The same chain to a public address is followed.
  location = "http://public.example.com/next";
  core::Result<Response> r = Fetch(client, "http://public.example.com/page");
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->URL, "http://public.example.com/next");
}

// A TLS server on loopback with a certificate made for the test and signed
// by itself; it accepts one connection and attempts the handshake.
class SelfSignedServer {
 public:
  SelfSignedServer() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    raw_ = std::make_unique<RawServer>([this](int c) {
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      SSL_accept(ssl);
      SSL_free(ssl);
      ::close(c);
    });
  }
  ~SelfSignedServer() {
    raw_.reset();
    SSL_CTX_free(ctx_);
  }
  std::string URL() const { return "https://127.0.0.1:" + std::to_string(raw_->port()); }

 private:
  SSL_CTX* ctx_ = nullptr;
  std::unique_ptr<RawServer> raw_;
};

// Real failures of the client explained by the rule meant for them, from
// the error's details and from its words alone.
TEST(FetchTest, RealNetworkFailuresAreExplained) {
  NoProxyEnv env;
  const std::string closed = std::to_string(ClosedPort());

  // A server that takes the request and never answers.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  LoopServer silent([&](const Seen&) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return Reply(200, "OK");
  });
  // A server that resets the connection after reading the request.
  RawServer reset([](int c) {
    RawServer::ReadHead(c);
    linger l{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(c);
  });
  SelfSignedServer tls;

  struct Case {
    const char* what;
    ClientOptions options;
    std::string url;
    const char* sentence;
  };
  ClientOptions dead_proxy = Local();
  dead_proxy.proxy = "127.0.0.1:" + closed;
  ClientOptions no_name;
  no_name.proxy = "direct";
  no_name.lookup = [](const core::Context&, std::string_view host)
      -> core::Result<std::vector<netguard::IP>> {
    return core::Fail(core::Errorf("lookup %s: no such host", host));
  };
  ClientOptions quick = Local();
  quick.total = milliseconds(300);
  Case cases[] = {
      {"dead proxy", dead_proxy, "http://pages.example.com/",
       "Could not reach the proxy. Check that the proxy app is running, or change the "
       "proxy in Settings → Models & network."},
      {"unknown host", no_name, "http://nowhere.invalid/",
       "The site's name could not be found. Check the network or the proxy."},
      {"time-out", quick, silent.URL() + "/",
       "The site did not answer in time. Check the network or the proxy and try again."},
      {"self-signed certificate", Local(), tls.URL() + "/",
       "The site's certificate could not be verified."},
      {"refused port", Local(), "http://127.0.0.1:" + closed + "/",
       "The site refused the connection."},
      {"reset", Local(), reset.URL() + "/", "The connection was cut. Try again."},
  };
  for (const Case& c : cases) {
    core::Result<Response> r = Fetch(Client(c.options), c.url);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(ExplainError(r.error()), c.sentence) << c.what << ": " << r.error().Message();
    EXPECT_EQ(Explain(r.error().Message()), c.sentence) << c.what << ": " << r.error().Message();
  }
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
}

}  // namespace
}  // namespace lumbra::web
