#include "redact/url_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumbra::redact {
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

}  // namespace
}  // namespace lumbra::redact
