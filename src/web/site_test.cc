#include "web/site.h"

#include <gtest/gtest.h>

#include "web/referer.h"

namespace lumbra::web {
namespace {

TEST(SiteTest, SameSiteByRegistrableDomain) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case kCases[] = {
      {"https://mobile.twitter.com/a", "https://x.com/b", true},
      {"https://youtu.be/abc", "https://m.youtube.com/watch?v=abc", true},
      {"https://news.bbc.co.uk/", "https://www.bbc.co.uk/x", true},
      {"https://a.github.io/", "https://b.github.io/", false},  // a private suffix
      {"ftp://x.com/", "ftp://x.com/", false},
      {"http://192.168.1.2:8080/a", "https://192.168.1.2/b", true},
      {"https://EXAMPLE.com./", "https://www.example.com/", true},
      {"not an address", "not an address", false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SameSite(c.a, c.b), c.same) << c.a << " " << c.b;
  }
  EXPECT_EQ(RegistrableDomain("a.b.example.co.uk"), "example.co.uk");
  EXPECT_EQ(RegistrableDomain("co.uk"), "");
}

TEST(RefererForTest, StrictOriginWhenCrossOrigin) {
  struct Case {
    const char* referer;
    const char* target;
    const char* want;
  };
  const Case kCases[] = {
      {"https://a.com/p?q=1#f", "http://a.com/x", ""},
      {"https://a.com/p?q=1#f", "https://b.com/x", "https://a.com/"},
      {"https://u:pw@A.com:8443/p?q=1#f", "https://a.com:8443/x", "https://A.com:8443/p?q=1"},
      {"https://a.com:8443/p", "https://a.com/x", "https://a.com:8443/"},
      {"http://a.com/p", "https://a.com/x", "http://a.com/"},
      {"ftp://a.com/p", "ftp://a.com/x", ""},
      {"", "https://a.com/", ""},
      {"/relative", "https://a.com/", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(RefererFor(c.referer, c.target), c.want) << c.referer << " -> " << c.target;
  }
}

}  // namespace
}  // namespace lumbra::web
