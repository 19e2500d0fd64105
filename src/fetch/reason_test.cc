#include "fetch/reason.h"

#include <gtest/gtest.h>

#include <string>

#include "core/format.h"
#include "fetch/url_error.h"
#include "i18n/i18n.h"

namespace lumbra::fetch {
namespace {

TEST(URLErrorTest, TextIsTheCodeAndTheDetail) {
  EXPECT_EQ((URLError{"url.private", ""}).Text(), "url.private");
  core::Error err = URLError{"url.ytdlp", "ERROR: gone"}.ToError();
  EXPECT_EQ(err.Message(), "url.ytdlp: ERROR: gone");
  const URLError* got = core::As<URLError>(core::Wrap(err, "collect"));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->Code, "url.ytdlp");
  EXPECT_EQ(got->Detail, "ERROR: gone");
}

TEST(CodeOfTest, OnlyAUrlWordBeforeTheFirstSeparator) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"url.too_large", "url.too_large"},
      {"  url.ytdlp: ERROR: x: y \n", "url.ytdlp"},
      {"url.", "url."},
      {"url", ""},
      {"collect: url.private", ""},  // a package prefix first
      {"url.a b: detail", ""},       // a space in the code
      {"url.a\nb", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(CodeOf(c.text), c.want) << c.text;
}

TEST(ReasonTextTest, ReasonsOfStoredTexts) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case kCases[] = {
      {"url.ytdlp: ERROR: HTTP Error 429: Too Many Requests",
       "the website refused the download"},
      {"url.ytdlp: ERROR: [Errno 111] Connection refused",
       "could not connect to the website"},
      {"url.ytdlp: ERROR: Unable to download webpage: SSL: EOF occurred",
       "could not connect to the website"},
      {"url.ytdlp: ERROR: Read timed out.", "the download took too long"},
      {"url.ytdlp: ERROR: Sign in to confirm your age",
       "the website asks to sign in to see it"},
      {"url.ytdlp: ERROR: Video unavailable",
       "the website does not have it (any more)"},
      {"url.ytdlp: ERROR: Unsupported URL: https://example.com/",
       "yt-dlp cannot download from this page"},
      {"url.ytdlp: ERROR: something odd", "the download failed"},
      {"url.ytdlp", "the download failed"},
      {"url.private", "its address is on this Mac or the local network"},
      {"url.scheme: ftp", "its address is not a web address"},
      {"url.manifest", "it is a stream, not a video file"},
      {"url.playlist", "it is a playlist"},
      {"url.live", "it is a live stream"},
      {"url.no_ytdlp",
       "collecting from links is off (yt-dlp is not installed)"},
      {"url.cookies", "the cookies file is over 1 MB"},
      {"url.too_large: 3 GB", "the video is over the size limit"},
      {"url.checksum", "the downloaded yt-dlp did not pass its checks"},
      {"url.something_new", "the download failed"},
      {"download https://x/y: context deadline exceeded",
       "the download took too long"},
      {"url.a b: http error 429", ""},
      {"library: item x: not found", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(ReasonText(c.text), c.want) << c.text;
}

TEST(ReasonTest, FromTheCarriedRecordOrTheDeadline) {
  struct Case {
    std::string name;
    core::Error err;
    std::string want;
  };
  const Case kCases[] = {
      {"wrapped record",
       core::Errorf(
           "collect %s: %w", "a.mp4",
           URLError{"url.ytdlp", "HTTP Error 403: Forbidden"}.ToError()),
       "the website refused the download"},
      {"deadline", core::Wrap(core::ErrDeadlineExceeded, "fetch"),
       "the download took too long"},
      // A text that only looks like a code: the record is what counts.
      {"plain text", core::Error("url.private"), ""},
      {"cancelled", core::ErrCancelled, ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Reason(c.err), c.want) << c.name;
}

TEST(ReasonTest, ReasonsAreTranslated) {
  i18n::SetLocale("zh-Hans");
  EXPECT_EQ(ReasonText("url.playlist"), "它是播放列表");
  EXPECT_EQ(Reason(core::ErrDeadlineExceeded), "下载耗时过长");
  i18n::SetLocale("en");
}

}  // namespace
}  // namespace lumbra::fetch
