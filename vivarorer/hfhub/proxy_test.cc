#include "vivarorer/hfhub/proxy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testutil/testutil.h"

namespace vivarorer::hfhub {
namespace {

using lumbra::testutil::ScopedEnv;

// The proxy environment cleared for one test, with the given values set.
struct ProxyEnv {
  ScopedEnv https_upper, https_lower, http_upper, http_lower, no_upper, no_lower;
  ProxyEnv(std::optional<std::string> https, std::optional<std::string> http,
           std::optional<std::string> no_proxy)
      : https_upper("HTTPS_PROXY", https),
        https_lower("https_proxy", std::nullopt),
        http_upper("HTTP_PROXY", http),
        http_lower("http_proxy", std::nullopt),
        no_upper("NO_PROXY", no_proxy),
        no_lower("no_proxy", std::nullopt) {}
};

std::string Choose(std::string_view setting, std::string_view url) {
  auto r = proxyFunc(setting)(url);
  if (!r) return "error: " + r.error().Message();
  return r->value_or("none");
}

TEST(ProxyFuncTest, SettingAndEnvironment) {
  struct Case {
    const char* setting;
    std::optional<std::string> https_env, http_env, no_proxy;
    const char* url;
    const char* want;
  };
  const Case kCases[] = {
      // "direct" wins over the environment.
      {"direct", "http://envproxy:3128", "http://envproxy:3128", {},
       "https://example.com/", "none"},
      {" direct ", {}, "http://envproxy:3128", {}, "http://example.com/", "none"},
      // host:port without a scheme is an HTTP proxy; loopback stays direct.
      {"proxy.lan:3128", {}, {}, {}, "https://example.com/x", "http://proxy.lan:3128"},
      {"127.0.0.1:8080", {}, {}, {}, "http://example.com/", "http://127.0.0.1:8080"},
      {"proxy.lan:3128", {}, {}, {}, "http://localhost:9000/", "none"},
      {"proxy.lan:3128", {}, {}, {}, "http://127.0.0.5/", "none"},
      {"proxy.lan:3128", {}, {}, {}, "http://[::1]:80/", "none"},
      {"proxy.lan:3128", {}, {}, {}, "http://LOCALHOST/", "http://proxy.lan:3128"},
      {"DIRECT", {}, {}, {}, "https://example.com/", "http://DIRECT"},
      {"socks5://u:p@sock.example:1080", {}, {}, {}, "https://example.com/",
       "socks5://u:p@sock.example:1080"},
      // Automatic: the environment by the request's scheme.
      {"", "http://sproxy:8443", "http://hproxy:3128", {}, "https://example.com/",
       "http://sproxy:8443"},
      {"  ", "http://sproxy:8443", "http://hproxy:3128", {}, "http://example.com/",
       "http://hproxy:3128"},
      {"", {}, "http://hproxy:3128", {}, "https://example.com/", "none"},
      {"", "sproxy:8443", {}, {}, "https://example.com/", "http://sproxy:8443"},
      {"", {}, {}, {}, "https://example.com/", "none"},
      // NO_PROXY names cover their subdomains.
      {"", "http://sproxy:8443", {}, "example.com", "https://a.example.com/",
       "none"},
      {"", "http://sproxy:8443", {}, "example.com", "https://example.com/", "none"},
      {"", "http://sproxy:8443", {}, "example.com", "https://badexample.com/",
       "http://sproxy:8443"},
      {"", "http://sproxy:8443", {}, ".example.com", "https://example.com/",
       "http://sproxy:8443"},
      {"", "http://sproxy:8443", {}, "10.0.0.0/8, other", "https://10.1.2.3/",
       "none"},
      {"", "http://sproxy:8443", {}, "example.com:8443", "https://example.com/",
       "http://sproxy:8443"},
      {"", "http://sproxy:8443", {}, "*", "https://example.com/", "none"},
      // Unusable setting: automatic.
      {"/no/host", "http://sproxy:8443", {}, {}, "https://example.com/",
       "http://sproxy:8443"},
  };
  for (const Case& c : kCases) {
    ProxyEnv env(c.https_env, c.http_env, c.no_proxy);
    EXPECT_EQ(Choose(c.setting, c.url), c.want)
        << "setting " << c.setting << " url " << c.url;
  }
}

TEST(ProxyFuncTest, MalformedEnvironmentFailsTheRequest) {
  ProxyEnv env("http://bad host:%zz", std::nullopt, std::nullopt);
  auto r = proxyFunc("")("https://example.com/");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(DescribeProxy(""), "");
}

TEST(DescribeProxyTest, HidesThePassword) {
  ProxyEnv env(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(DescribeProxy("http://ann:secret@proxy.example:3128"),
            "http://ann:xxxxx@proxy.example:3128");
  EXPECT_EQ(DescribeProxy(""), "");
  EXPECT_EQ(DescribeProxy("direct"), "");
}

TEST(IsLoopbackTest, ExactForms) {
  for (const char* host : {"localhost", "127.0.0.1", "127.9.9.9", "::1"}) {
    EXPECT_TRUE(isLoopback(host)) << host;
  }
  for (const char* host : {"LOCALHOST", "localhost.", "10.0.0.1", "::2", ""}) {
    EXPECT_FALSE(isLoopback(host)) << host;
  }
}

}  // namespace
}  // namespace vivarorer::hfhub
