#include "fetch/classify.h"

#include <initializer_list>
#include <optional>
#include <string>

#include "core/strings.h"
#include "fetch/url_error.h"

namespace lumbra::fetch {

using internal::HasAny;

namespace {

// The lower-cased detail of a "url.ytdlp" error, or nothing.
std::optional<std::string> YtDlpDetail(const core::Error& err) {
  const URLError* u = core::As<URLError>(err);
  if (u == nullptr || u->Code != "url.ytdlp") return std::nullopt;
  return core::ToLowerASCII(u->Detail);
}

}  // namespace

namespace internal {

bool HasAny(std::string_view text,
            std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

bool RefusedText(std::string_view d) {
  return HasAny(d, {"http error 403", "forbidden", "http error 429",
                    "too many requests", "page needs to be reloaded"});
}

bool NetworkText(std::string_view d) {
  return HasAny(
      d, {"ssl", "eof", "connection", "timed out", "timeout",
          "network is unreachable", "name resolution", "temporary failure",
          "proxy", "tunnel", "unable to connect"});
}

bool UnreachableText(std::string_view d) {
  return HasAny(
      d, {"no route to host", "failed to establish a new connection",
          "network is unreachable", "name resolution", "nodename nor servname",
          "connection refused", "getaddrinfo"});
}

bool networkError(const core::Error& err) {
  auto d = YtDlpDetail(err);
  return d && NetworkText(*d);
}

bool unreachable(const core::Error& err) {
  auto d = YtDlpDetail(err);
  return d && UnreachableText(*d);
}

}  // namespace internal

bool Refused(const core::Error& err) {
  auto d = YtDlpDetail(err);
  return d && internal::RefusedText(*d);
}

bool Transient(const core::Error& err) {
  auto d = YtDlpDetail(err);
  if (!d) return false;
  if (internal::RefusedText(*d) ||
      d->find("http error 5") != std::string::npos) {
    return true;
  }
  if (HasAny(*d, {"unavailable", "private video", "sign in", "log in", "login",
                  "cookies", "unsupported url", "not available in your country",
                  "geo", "members", "copyright", "removed", "http error 404",
                  "http error 410", "does not exist", "drm"})) {
    return false;
  }
  return HasAny(
      *d, {"requested format is not available", "timed out", "timeout",
           "connection", "unable to download", "incomplete", "ssl", "eof",
           "temporary failure", "network is unreachable", "name resolution",
           "unable to extract", "got error"});
}

}  // namespace lumbra::fetch
