#include "api/file_serve.h"

#include <unistd.h>

#include <charconv>
#include <ctime>
#include <map>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::api {

namespace {

std::optional<int64_t> Number(std::string_view s) {
  s = core::TrimSpace(s);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

int64_t Seconds(core::Time t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch())
      .count();
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> ParseRange(std::string_view header,
                                                      int64_t size) {
  header = core::TrimSpace(header);
  if (!header.starts_with("bytes=")) return std::nullopt;
  std::string_view spec = header.substr(6);
  if (spec.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = core::TrimSpace(spec.substr(0, dash));
  std::string_view b = core::TrimSpace(spec.substr(dash + 1));
  constexpr std::pair<int64_t, int64_t> kUnsatisfiable{-1, -1};
  if (a.empty()) {  // the last b bytes
    auto n = Number(b);
    if (!n) return std::nullopt;
    if (*n == 0 || size == 0) return kUnsatisfiable;
    return std::pair<int64_t, int64_t>{size - std::min(*n, size), size - 1};
  }
  auto first = Number(a);
  if (!first) return std::nullopt;
  int64_t last = size - 1;
  if (!b.empty()) {
    auto l = Number(b);
    if (!l || *l < *first) return std::nullopt;
    last = std::min(*l, size - 1);
  }
  if (*first >= size) return kUnsatisfiable;
  return std::pair<int64_t, int64_t>{*first, last};
}

std::string HTTPDate(core::Time t) {
  std::time_t secs = Seconds(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<core::Time> ParseHTTPDate(std::string_view text) {
  std::string s(core::TrimSpace(text));
  std::tm tm{};
  const char* end = strptime(s.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}

std::string TypeOfName(std::string_view name) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {"avif", "image/avif"},      {"bmp", "image/bmp"},
      {"css", "text/css"},         {"csv", "text/csv"},
      {"epub", "application/epub+zip"},
      {"gif", "image/gif"},        {"heic", "image/heic"},
      {"html", "text/html"},       {"htm", "text/html"},
      {"jpeg", "image/jpeg"},      {"jpg", "image/jpeg"},
      {"json", "application/json"},
      {"jxl", "image/jxl"},        {"m4a", "audio/mp4"},
      {"md", "text/markdown"},     {"mov", "video/quicktime"},
      {"mp3", "audio/mpeg"},       {"mp4", "video/mp4"},
      {"ogg", "audio/ogg"},        {"pdf", "application/pdf"},
      {"png", "image/png"},        {"svg", "image/svg+xml"},
      {"tif", "image/tiff"},       {"tiff", "image/tiff"},
      {"txt", "text/plain; charset=utf-8"},
      {"wav", "audio/wav"},        {"webm", "video/webm"},
      {"webp", "image/webp"},      {"zip", "application/zip"},
  };
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  auto it = kTypes.find(core::ToLowerASCII(name.substr(dot + 1)));
  return it == kTypes.end() ? "" : it->second;
}

void ServeFile(const Request& req, Response& res, int fd, int64_t size,
               core::Time mtime, std::string_view type) {
  auto body = std::make_shared<FileBody>();
  body->fd = fd;
  bool dated = Seconds(mtime) > 0;
  if (dated) res.Set("Last-Modified", HTTPDate(mtime));
  res.Set("Accept-Ranges", "bytes");

  if (dated) {
    if (auto since = ParseHTTPDate(req.Header("If-Unmodified-Since"));
        since && Seconds(mtime) > Seconds(*since)) {
      res.status = 412;
      return;
    }
    if (auto since = ParseHTTPDate(req.Header("If-Modified-Since"));
        since && Seconds(mtime) <= Seconds(*since)) {
      res.status = 304;
      return;
    }
  }
  if (!type.empty()) res.Set("Content-Type", type);

  std::optional<std::pair<int64_t, int64_t>> range;
  std::string if_range = req.Header("If-Range");
  bool range_holds = if_range.empty();
  if (!range_holds && dated) {
    auto d = ParseHTTPDate(if_range);
    range_holds = d && Seconds(*d) == Seconds(mtime);
  }
  if (range_holds && req.HasHeader("Range")) {
    range = ParseRange(req.Header("Range"), size);
  }
  if (range && range->first < 0) {
    res.Set("Content-Range", core::Sprintf("bytes */%d", size));
    res.status = 416;
    return;
  }
  if (range) {
    body->offset = range->first;
    body->length = range->second - range->first + 1;
    res.Set("Content-Range",
            core::Sprintf("bytes %d-%d/%d", range->first, range->second, size));
    res.status = 206;
  } else {
    body->length = size;
    res.status = 200;
  }
  res.body.clear();
  res.file = std::move(body);
}

}  // namespace lumbra::api
