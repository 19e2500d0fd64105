#include "fetch/check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "fetch/url_error.h"

namespace lumbra::fetch {
namespace {

using netguard::IP;

// A resolver that answers every name with addrs (or fails with "no such
// host" when addrs is empty) and counts its calls.
netguard::Lookup Answer(std::vector<std::string> addrs,
                        std::atomic<int>* calls) {
  return [addrs, calls](const core::Context&,
                        std::string_view) -> core::Result<std::vector<IP>> {
    if (calls) (*calls)++;
    if (addrs.empty()) return core::Fail("lookup video.example: no such host");
    std::vector<IP> out;
    for (const auto& a : addrs) out.push_back(*netguard::ParseIP(a));
    return out;
  };
}

TEST(CheckURLTest, WithoutALookup) {
  struct Case {
    std::string link;
    std::string code;  // "" when it passes
  };
  const Case kCases[] = {
      {"https://video.example/a.mp4", ""},
      {"  https://video.example/a.mp4\n", ""},
      {"ftp://x/a.mp4", "url.scheme"},
      {"FILE:///etc/passwd", "url.scheme"},
      {"video.example/a.mp4", "url.invalid"},
      {"https:///a.mp4", "url.invalid"},
      {"http://[::1]/a.mp4", "url.private"},
      {"http://127.0.0.1:8080/a.mp4", "url.private"},
      {"http://[::ffff:10.1.2.3]/a", "url.private"},
      {"http://169.254.169.254/latest", "url.private"},
      {"http://printer/a.mp4", "url.private"},
      {"http://LOCALHOST./a.mp4", "url.private"},
      {"https://93.184.216.34/a.mp4", ""},
      {"https://cdn.example/x/INDEX.M3U8", "url.manifest"},
      {"https://cdn.example/x/a.mpd", "url.manifest"},
      {"https://cdn.example/x/a.m3u", "url.manifest"},
      {"https://video.example/playlist?id=1", "url.playlist"},
      {"https://www.youtube.com/watch?list=b", "url.playlist"},
      {"https://www.youtube.com/watch?v=a&list=b", ""},
      {"https://www.youtube.com/watch?list=&v=", ""},
      {"https://youtu.be/abc?list=b", ""},
      {"https://video.example/live", "url.live"},
      {"https://video.example/live/abc", "url.live"},
      {"https://video.example/channel/LIVE", "url.live"},
      {"https://video.example/u/streams", "url.live"},
      {"https://video.example/lively", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.link);
    auto got = CheckURLVia(core::Context::Background(), c.link, nullptr, false);
    if (c.code.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
      continue;
    }
    ASSERT_FALSE(got.has_value());
    const URLError* u = core::As<URLError>(got.error());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Code, c.code);
    EXPECT_TRUE(core::Is(got.error(), ErrRefused));
  }
}

TEST(CheckURLTest, NamesJudgedByWhatTheyResolveTo) {
  struct Case {
    const char* name;
    std::string link;
    std::vector<std::string> answer;
    bool proxied;
    std::string want;  // "" passes, else the error's text
  };
  const Case kCases[] = {
      {"public", "https://video.example/v", {"93.184.216.34"}, false, ""},
      {"loopback",
       "https://video.example/v",
       {"127.0.0.1"},
       false,
       "url.private"},
      {"one of two private",
       "https://video.example/v",
       {"93.184.216.34", "10.1.2.3"},
       false,
       "url.private"},
      {"not found",
       "https://video.example/v",
       {},
       false,
       "url.invalid: lookup video.example: no such host"},
      // Through a proxy's tunnel the proxy resolves the name itself.
      {"private here, tunnelled",
       "https://video.example/v",
       {"10.1.2.3"},
       true,
       ""},
      // A relayed plain-HTTP request would be fetched from the address.
      {"private here, relayed",
       "http://video.example/v",
       {"10.1.2.3"},
       true,
       "url.private"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    auto got = CheckURLVia(core::Context::Background(), c.link,
                           Answer(c.answer, &calls), c.proxied);
    EXPECT_EQ(calls, 1) << "one lookup";
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << got.error().Message();
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Message(), c.want);
    }
  }
  // Literal and local names are never looked up.
  std::atomic<int> calls{0};
  EXPECT_FALSE(CheckURLVia(core::Context::Background(), "http://[::1]/",
                           Answer({"93.184.216.34"}, &calls), false));
  EXPECT_FALSE(CheckURLVia(core::Context::Background(), "http://nas.local/",
                           Answer({"93.184.216.34"}, &calls), false));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace lumbra::fetch
