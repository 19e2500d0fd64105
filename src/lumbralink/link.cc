#include "lumbralink/link.h"

#include <charconv>
#include <optional>
#include <vector>

#include "core/format.h"
#include "lumbralink/text.h"
#include "lumbralink/url.h"

namespace lumbra::lumbralink {
namespace {

constexpr size_t kMaxLinkBytes = 1024;
constexpr size_t kMaxIDChars = 128;
constexpr double kMaxSeconds = 10'000'000;
constexpr int64_t kMaxPage = 999'999;

bool KnownKind(std::string_view kind) {
  return kind == "item" || kind == "board" || kind == "folder" || kind == "tag" ||
         kind == "smart" || kind == "library";
}

// "an item", "a smart folder", "a board", ...
std::string Article(std::string_view kind) {
  if (kind == "item") return "an item";
  if (kind == "smart") return "a smart folder";
  return "a " + std::string(kind);
}

// The moment of a "t" value: a number with 0 < t < 10,000,000, else 0.
double ReadSeconds(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  double t = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, t);
  if (ec != std::errc() || ptr != end) return 0;
  if (!(t > 0 && t < kMaxSeconds)) return 0;
  return t;
}

// The page of a "page" value: a whole number from 1 to 999,999, else 0.
int64_t ReadPage(const std::optional<std::string>& text) {
  if (!text || text->empty()) return 0;
  int64_t page = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, page);
  if (ec != std::errc() || ptr != end) return 0;
  if (page < 1 || page > kMaxPage) return 0;
  return page;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> parts;
  for (;;) {
    size_t slash = path.find('/');
    parts.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

}  // namespace

bool IsID(std::string_view id) {
  if (id.empty() || id.size() > kMaxIDChars || id == "." || id == "..") return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

core::Result<Ref> CheckLink(std::string_view link) {
  if (link.size() > kMaxLinkBytes) return core::Fail("the lumbra:// link is too long");
  std::optional<URLParts> url = SplitURL(link);
  if (!url || AsciiLower(url->scheme) != "lumbra") {
    return core::Fail(core::Sprintf("%q is not a lumbra:// link", link));
  }
  std::string kind = AsciiLower(url->host);
  if (!KnownKind(kind)) {
    return core::Fail(core::Sprintf(
        "%q does not name an item, board, folder, tag, smart folder or library", link));
  }
  std::vector<std::string_view> parts = SplitPath(url->path);
  if (parts.size() > 2 || (parts.size() == 2 && kind != "item")) {
    return core::Fail(
        core::Sprintf("%q: %s link is lumbra://%s/<id>", link, Article(kind), kind));
  }
  Ref ref;
  ref.Kind = kind;
  if (parts.size() == 2) {
    if (!IsID(parts[1])) return core::Fail(core::Sprintf("%q: not a version id", link));
    ref.Version = std::string(parts[1]);
  }
  if (!IsID(parts[0])) {
    return core::Fail(core::Sprintf("%q: not %s id", link, Article(kind)));
  }
  ref.ID = std::string(parts[0]);
  if (kind == "item") {
    ref.T = ReadSeconds(QueryValue(url->query, "t"));
    ref.Page = ReadPage(QueryValue(url->query, "page"));
  }
  return ref;
}

}  // namespace lumbra::lumbralink
