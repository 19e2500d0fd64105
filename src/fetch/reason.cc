#include "fetch/reason.h"

#include <initializer_list>

#include "core/strings.h"
#include "fetch/classify.h"
#include "fetch/url_error.h"
#include "i18n/i18n.h"

namespace lumbra::fetch {
namespace {

using internal::HasAny;


std::string YtDlpReason(std::string_view detail) {
  const std::string d = core::ToLowerASCII(detail);
  if (internal::RefusedText(d))
    return std::string(i18n::T("the website refused the download"));
  const bool timed_out = HasAny(d, {"timed out", "timeout"});
  if (internal::UnreachableText(d) ||
      (internal::NetworkText(d) && !timed_out)) {
    return std::string(i18n::T("could not connect to the website"));
  }
  if (timed_out) return std::string(i18n::T("the download took too long"));
  if (HasAny(d,
             {"sign in", "log in", "login", "private", "members", "cookies"})) {
    return std::string(i18n::T("the website asks to sign in to see it"));
  }
  if (HasAny(d, {"unavailable", "not available", "removed", "does not exist",
                 "http error 404", "http error 410"})) {
    return std::string(i18n::T("the website does not have it (any more)"));
  }
  if (d.find("unsupported url") != std::string::npos) {
    return std::string(i18n::T("yt-dlp cannot download from this page"));
  }
  return std::string(i18n::T("the download failed"));
}

std::string CodeReason(std::string_view code, std::string_view detail) {
  struct Row {
    std::string_view code;
    std::string_view reason;
  };
  static constexpr Row kRows[] = {
      {"url.invalid", "its address is not a web address"},
      {"url.scheme", "its address is not a web address"},
      {"url.private", "its address is on this Mac or the local network"},
      {"url.manifest", "it is a stream, not a video file"},
      {"url.playlist", "it is a playlist"},
      {"url.live", "it is a live stream"},
      {"url.no_ytdlp",
       "collecting from links is off (yt-dlp is not installed)"},
      {"url.cookies", "the cookies file is over 1 MB"},
      {"url.too_large", "the video is over the size limit"},
      {"url.checksum", "the downloaded yt-dlp did not pass its checks"},
  };
  if (code == "url.ytdlp") return YtDlpReason(detail);
  for (const Row& r : kRows) {
    if (r.code == code) return std::string(i18n::T(r.reason));
  }
  return std::string(i18n::T("the download failed"));
}

struct Cut {
  std::string_view code;
  std::string_view detail;
};

// The code and detail of a stored text, or an empty code.
Cut CutText(std::string_view text) {
  text = core::TrimASCII(text);
  Cut c{text, {}};
  if (size_t sep = text.find(": "); sep != std::string_view::npos) {
    c.code = text.substr(0, sep);
    c.detail = text.substr(sep + 2);
  }
  if (c.code.size() < 4 || !c.code.starts_with("url.") ||
      c.code.find_first_of(" \r\n") != std::string_view::npos) {
    return {};
  }
  return c;
}

}  // namespace

std::string Reason(const core::Error& err) {
  if (const URLError* u = core::As<URLError>(err)) {
    return CodeReason(u->Code, u->Detail);
  }
  if (core::Is(err, core::ErrDeadlineExceeded)) {
    return std::string(i18n::T("the download took too long"));
  }
  return "";
}

std::string ReasonText(std::string_view text) {
  if (core::TrimASCII(text).ends_with(core::ErrDeadlineExceeded.Message())) {
    return std::string(i18n::T("the download took too long"));
  }
  Cut c = CutText(text);
  if (c.code.empty()) return "";
  return CodeReason(c.code, c.detail);
}

std::string CodeOf(std::string_view text) {
  return std::string(CutText(text).code);
}

}  // namespace lumbra::fetch
