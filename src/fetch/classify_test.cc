#include "fetch/classify.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "fetch/url_error.h"

namespace lumbra::fetch {
namespace {

TEST(ClassifyTest, YtDlpFailures) {
  struct Case {
    std::string code;
    std::string detail;
    bool transient, refused, network, unreachable;
  };
  const Case kCases[] = {
      {"url.ytdlp", "HTTP Error 503: Service Unavailable", true, false, false,
       false},
      {"url.ytdlp", "HTTP Error 403: Forbidden", true, true, false, false},
      {"url.ytdlp", "http error 429: Too Many Requests", true, true, false,
       false},
      {"url.ytdlp", "This is a private video", false, false, false, false},
      {"url.ytdlp", "Video unavailable", false, false, false, false},
      {"url.ytdlp", "Read timed out.", true, false, true, false},
      {"url.ytdlp",
       "Unable to download webpage: Failed to establish a new connection", true,
       false, true, true},
      {"url.ytdlp", "Connection refused", true, false, true, true},
      {"url.ytdlp", "Unable to extract title", true, false, false, false},
      {"url.ytdlp", "something odd", false, false, false, false},
      // Only "url.ytdlp" errors are classified.
      {"url.live", "This live event will begin in 2 hours; timed out", false,
       false, false, false},
      {"url.too_large", "http error 503", false, false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code + ": " + c.detail);
    core::Error err = core::Wrap(URLError{c.code, c.detail}.ToError(), "web");
    EXPECT_EQ(Transient(err), c.transient);
    EXPECT_EQ(Refused(err), c.refused);
    EXPECT_EQ(internal::networkError(err), c.network);
    EXPECT_EQ(internal::unreachable(err), c.unreachable);
  }
  EXPECT_FALSE(Transient(core::Error("url.ytdlp: http error 503")));
}

TEST(ClassifyTest, RefusalsOfTheLinkCheckMatchErrRefused) {
  struct Case {
    std::string code;
    bool refused;
  };
  const Case kCases[] = {
      {"url.invalid", true},    {"url.scheme", true},
      {"url.private", true},    {"url.manifest", true},
      {"url.playlist", true},   {"url.live", true},
      {"url.ytdlp", false},     {"url.cookies", false},
      {"url.too_large", false}, {"url.checksum", false},
      {"url.no_ytdlp", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    core::Error err = URLError{c.code, "detail"}.ToError();
    EXPECT_EQ(core::Is(core::Wrap(err, "collect"), ErrRefused), c.refused);
    EXPECT_EQ(err.Message(), c.code + ": detail");
    ASSERT_NE(core::As<URLError>(err), nullptr);
  }
}

}  // namespace
}  // namespace lumbra::fetch
