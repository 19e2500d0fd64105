#include "urls/urls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbra::urls {
namespace {

TEST(ParseURLTest, TakesAPartTheParts) {
  auto url = ParseURL("HTTPS://us%65r:p%40ss@Example.com:8443/a%20b?x=1&y#fr%61g");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme, "https");
  EXPECT_TRUE(url->has_user);
  EXPECT_EQ(url->username, "user");
  EXPECT_TRUE(url->has_password);
  EXPECT_EQ(url->password, "p@ss");
  EXPECT_EQ(url->host, "Example.com:8443");
  EXPECT_EQ(url->path, "/a b");
  EXPECT_EQ(url->raw_path, "/a%20b");
  EXPECT_EQ(url->raw_query, "x=1&y");
  EXPECT_EQ(url->fragment, "frag");
}

TEST(ParseURLTest, RefusesWhatIsNoURL) {
  struct Case {
    const char* name;
    const char* text;
  };
  const Case kCases[] = {
      {"control character", "http://h/\x7f"},
      {"empty scheme", "://h/"},
      {"bad percent escape in the path", "http://h/%zz"},
      {"cut percent escape", "http://h/%4"},
      {"bad escape in the fragment", "http://h/#%g1"},
      {"escaped ASCII in a host", "http://h%41/"},
      {"blank in a host", "http://a b/"},
      {"port that is no number", "http://h:80a/"},
      {"IPv6 host without its bracket", "http://[::1/"},
      {"character not allowed in user information", "http://a^b@h/"},
      {"colon in a relative first segment", "1a:b/c"},
  };
  for (const Case& c : kCases) {
    EXPECT_FALSE(ParseURL(c.text).has_value()) << c.name;
  }
}

TEST(SerializeURLTest, WritesTheStandardForm) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"plain", "http://example.com/a/b?c=d#e", "http://example.com/a/b?c=d#e"},
      {"scheme lower-cased", "HTTP://example.com", "http://example.com"},
      {"valid escapes kept as written", "http://h/a%2fb%7e", "http://h/a%2fb%7e"},
      {"non-ASCII path escaped", "http://h/\xc3\xa9", "http://h/%C3%A9"},
      {"user information re-escaped", "http://a%3Ab:c%2Fd@h/", "http://a%3Ab:c%2Fd@h/"},
      {"non-ASCII host escaped", "http://b\xc3\xbc.de/", "http://b%C3%BC.de/"},
      {"lone question mark kept", "http://h/p?", "http://h/p?"},
      {"empty fragment dropped", "http://h/p#", "http://h/p"},
      {"no authority", "file:/etc/hosts", "file:/etc/hosts"},
      {"empty authority", "file:///etc/hosts", "file:///etc/hosts"},
      {"opaque", "mailto:a@b.c?subject=x", "mailto:a@b.c?subject=x"},
  };
  for (const Case& c : kCases) {
    auto url = ParseURL(c.text);
    ASSERT_TRUE(url.has_value()) << c.name;
    EXPECT_EQ(SerializeURL(*url), c.want) << c.name;
  }
}

TEST(QueryUnescapeTest, DecodesPlusAndEscapes) {
  EXPECT_EQ(QueryUnescape("a+b%3D"), "a b=");
  EXPECT_FALSE(QueryUnescape("a%z1").has_value());
}

TEST(ResolveTest, FollowsTheStandardsExamples) {
  // RFC 3986 section 5.4, normal and abnormal examples.
  struct Case {
    const char* ref;
    const char* want;
  };
  const Case kCases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"http:g", "http:g"},
  };
  auto base = ParseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.has_value());
  for (const Case& c : kCases) {
    auto ref = ParseURL(c.ref);
    ASSERT_TRUE(ref.has_value()) << c.ref;
    auto got = Resolve(*base, *ref);
    ASSERT_TRUE(got.has_value()) << c.ref;
    EXPECT_EQ(SerializeURL(*got), c.want) << c.ref;
  }
}

TEST(ResolveTest, KeepsEscapesAndNeedsAnAbsoluteBase) {
  auto base = ParseURL("https://h:8443/docs/");
  auto ref = ParseURL("a%20b.html#x%2Fy");
  auto got = Resolve(*base, *ref);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(SerializeURL(*got), "https://h:8443/docs/a%20b.html#x%2Fy");
  EXPECT_EQ(got->path, "/docs/a b.html");
  // An authority with no path merges under "/".
  EXPECT_EQ(SerializeURL(*Resolve(*ParseURL("http://h"), *ParseURL("x"))),
            "http://h/x");
  EXPECT_FALSE(Resolve(*ParseURL("/relative"), *ParseURL("x")).has_value());
  EXPECT_FALSE(Resolve(*ParseURL("mailto:a@b"), *ParseURL("x")).has_value());
}

TEST(HostnameTest, DropsPortAndBrackets) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  };
  const Case kCases[] = {
      {"http://Example.com:8080/", "Example.com", "8080"},
      {"http://example.com/", "example.com", ""},
      {"http://[::1]:80/", "::1", "80"},
      {"http://[::1]/", "::1", ""},
  };
  for (const Case& c : kCases) {
    auto u = ParseURL(c.text);
    ASSERT_TRUE(u.has_value()) << c.text;
    EXPECT_EQ(Hostname(*u), c.host) << c.text;
    EXPECT_EQ(Port(*u), c.port) << c.text;
  }
}

}  // namespace
}  // namespace lumbra::urls
