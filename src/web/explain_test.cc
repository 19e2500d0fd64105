#include "web/explain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fetch/net_error.h"
#include "i18n/i18n.h"

namespace lumbra::web {
namespace {

const char kGeneric[] = "The page could not be fetched.";
const char kTimeout[] =
    "The site did not answer in time. Check the network or the proxy and try again.";

TEST(ExplainTest, OneSentencePerFailureInTableOrder) {
  struct Case {
    const char* message;
    std::string want;
  };
  const Case kCases[] = {
      {"web: https://x/y: HTTP 403",
       "The site refused to show the page (403): it may need you to sign in, or it "
       "turns away apps. Save it from the browser with the Lumbra extension."},
      {"web: https://x/y: HTTP 410", "The site says the page is not there (410)."},
      {"web: https://x/y: HTTP 429",
       "The site is asking for fewer requests (429). Try again later."},
      {"web: https://x/y: HTTP 418", "The site answered with an error (418)."},
      {"web: https://x/y: HTTP 503", "The site had a problem (503). Try again later."},
      {"web: https://x/y: HTTP 4030", kGeneric},
      {"fetch https://x/y: HTTP 403", "fetch https://x/y: HTTP 403"},
      {"  ", ""},
      {"write: No space left on device",
       "The disk is full: the page could not be saved. Free some space and try again."},
      {"addresses on this Mac or the local network are not fetched",
       "This address is on this Mac or the local network: Lumbra does not fetch "
       "those, to keep them private."},
      {"web: not a web address: \"ftp://x\"", "This is not a web address."},
      {"https://x: over 8388608 bytes: web: too large", "The page is too large to save."},
      {"web: the download stalled", "The site stopped sending the page. Try again."},
      {"web: timeout while reading the certificate", kTimeout},
      {"web: x509: certificate signed by unknown authority",
       "The site's certificate could not be verified."},
      {"web: not an HTML page", "The site did not send a web page."},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Explain(c.message), c.want) << c.message;
  }
}

// What the HTTP client returns for each network failure, in libcurl's words
// and with its details, reaches the same sentence as the table's words.
TEST(ExplainTest, NetworkFailuresInTheClientsWords) {
  struct Case {
    const char* name;
    const char* message;
    fetch::NetError net;
    const char* want_start;
  };
  const Case kCases[] = {
      {"unknown proxy host", "web: Could not resolve proxy: proxy.invalid",
       {"proxy", false}, "Could not reach the proxy."},
      {"proxy refuses the tunnel", "web: CONNECT tunnel failed, response 403",
       {"tunnel", false}, "The proxy would not connect"},
      {"unknown host", "web: Could not resolve host: nowhere.invalid", {"lookup", false},
       "The site's name could not be found."},
      {"refused port", "web: Failed to connect to 127.0.0.1 port 1: Couldn't connect to server",
       {"dial", false}, "The site refused the connection."},
      {"reset", "web: Recv failure: Connection reset by peer", {"read", false},
       "The connection was cut."},
      {"self-signed certificate",
       "web: SSL certificate problem: self-signed certificate", {"tls", false},
       "The site's certificate could not be verified."},
      {"time-out", "web: Operation timed out after 30001 milliseconds",
       {"read", true}, "The site did not answer in time."},
  };
  for (const Case& c : kCases) {
    // The words alone...
    EXPECT_TRUE(Explain(c.message).starts_with(c.want_start))
        << c.name << ": " << Explain(c.message);
    // ...and the error with its details.
    core::Error err = core::Error(c.message).WithDetails(c.net);
    EXPECT_TRUE(ExplainError(err).starts_with(c.want_start))
        << c.name << ": " << ExplainError(err);
  }
  // A dead proxy: libcurl's words name only a refused connection, the
  // details name the proxy.
  core::Error proxy = core::Error("web: Failed to connect to 10.0.0.1 port 8080: "
                                  "Couldn't connect to server")
                          .WithDetails(fetch::NetError{"proxy", false});
  EXPECT_TRUE(ExplainError(proxy).starts_with("Could not reach the proxy."));
  // The HTTP status still comes first.
  core::Error http = core::Error("web: https://x/: HTTP 404").WithDetails(fetch::NetError{"read", true});
  EXPECT_EQ(ExplainError(http), "The site says the page is not there (404).");
}

TEST(ExplainTest, UserWordsDependOnTheLanguage) {
  const char kPlain[] = "The shop closed this page.";
  EXPECT_EQ(Explain(kPlain), kPlain);
  EXPECT_FALSE(InUserWords("Get \"https://x\": EOF"));
  EXPECT_FALSE(InUserWords("dial tcp: refused"));
  i18n::SetLocale("zh-Hans");
  EXPECT_EQ(Explain(kPlain), "网页没抓到。");
  EXPECT_EQ(Explain("  网页需要登录  "), "网页需要登录");
  EXPECT_EQ(Explain("web: https://x/y: HTTP 404"), "网站说这个网页不存在（404）。");
  i18n::SetLocale("en");
}

TEST(NoQueryTest, RemovesQueriesAndFragments) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case kCases[] = {
      {"see https://a/b?c=1#d).", "see https://a/b)."},
      {"no address here?x=1", "no address here?x=1"},
      {"plain https://a/b/c.", "plain https://a/b/c."},
      {"two: http://a/?t=1 and \"https://b/p#frag\"", "two: http://a/ and \"https://b/p\""},
      {"scheme after digits 1x-y://h/p?q", "scheme after digits 1x-y://h/p"},
      {"bare ://x?y", "bare ://x?y"},
      {"fetch <https://a/?k=v>, then", "fetch <https://a/>, then"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(NoQuery(c.text), c.want) << c.text;
  }
}

TEST(NoQueryTest, LogfFormatsThenCleans) {
  std::vector<std::string> lines;
  Logf sink = [&](std::string_view format, std::span<const core::FormatArg> args) {
    lines.push_back(core::FormatArgs(format, args));
  };
  Logf log = NoQueryLogf(sink);
  const core::FormatArg args[] = {core::FormatArg("https://a/?token=s3cret"), core::FormatArg(3)};
  log("capture %s failed %d times (%%s stays)", args);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "capture https://a/ failed 3 times (%s stays)");
}

}  // namespace
}  // namespace lumbra::web
