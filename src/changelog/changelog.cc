#include "changelog/changelog.h"

#include <optional>

#include "changelog/version.h"
#include "core/strings.h"

namespace lumbra::changelog {
namespace {

constexpr std::string_view kUnreleased = "Unreleased";

// White space as the log's patterns know it.
bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && Space(s[i])) ++i;
  return i;
}

size_t SkipNonSpace(std::string_view s, size_t i) {
  while (i < s.size() && !Space(s[i])) ++i;
  return i;
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Heading {
  std::string version;
  std::string date;
};

// A release heading: "##", white space, an optional "[", the version (no "]"
// and no white space), an optional "]", optionally white space, "-", white
// space and the date, then only white space.
std::optional<Heading> ReadHeading(std::string_view line) {
  size_t i = 2;  // after "##"
  size_t j = SkipSpace(line, i);
  if (j == i) return std::nullopt;
  if (j < line.size() && line[j] == '[') ++j;
  size_t start = j;
  while (j < line.size() && line[j] != ']' && !Space(line[j])) ++j;
  if (j == start) return std::nullopt;
  Heading h{std::string(line.substr(start, j - start)), ""};
  if (j < line.size() && line[j] == ']') ++j;

  // The optional date.
  size_t k = SkipSpace(line, j);
  if (k > j && k < line.size() && line[k] == '-') {
    size_t d = SkipSpace(line, k + 1);
    size_t end = SkipNonSpace(line, d);
    if (d > k + 1 && end > d) {
      h.date = line.substr(d, end - d);
      j = end;
    }
  }
  if (SkipSpace(line, j) != line.size()) return std::nullopt;
  if (EqualFold(h.version, kUnreleased)) h = {std::string(kUnreleased), ""};
  return h;
}

// A Markdown link reference: "[name]: target" at the line's start.
bool LinkReference(std::string_view line) {
  if (line.empty() || line[0] != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos || close == 1) return false;
  if (close + 1 >= line.size() || line[close + 1] != ':') return false;
  size_t target = SkipSpace(line, close + 2);
  return target > close + 2 && target < line.size();
}

class Parser {
 public:
  void Line(std::string_view line) {
    if (line.starts_with("## ")) {
      CloseRelease();
      if (auto h = ReadHeading(line)) {
        release_ = Release{std::move(h->version), std::move(h->date), "", {}};
      }
      return;
    }
    if (line.starts_with("### ") && release_) {
      CloseText();
      group_ = Group{std::string(core::TrimASCII(line.substr(4))), ""};
      return;
    }
    if (LinkReference(line)) return;
    buffer_.push_back(line);
  }

  std::vector<Release> Finish() {
    CloseRelease();
    return std::move(out_);
  }

 private:
  // Moves the buffered lines into the open group, or into the release's
  // introduction when no group is open.
  void CloseText() {
    std::string text;
    for (size_t i = 0; i < buffer_.size(); ++i) {
      if (i > 0) text += '\n';
      text += buffer_[i];
    }
    buffer_.clear();
    if (!release_) return;
    if (group_) {
      group_->Body = core::TrimASCII(text);
      release_->Groups.push_back(std::move(*group_));
      group_.reset();
    } else {
      release_->Intro = core::TrimASCII(text);
    }
  }

  void CloseRelease() {
    CloseText();
    if (release_) out_.push_back(std::move(*release_));
    release_.reset();
  }

  std::vector<Release> out_;
  std::optional<Release> release_;
  std::optional<Group> group_;
  std::vector<std::string_view> buffer_;
};

}  // namespace

std::vector<Release> Parse(std::string_view markdown) {
  Parser parser;
  size_t start = 0;
  for (;;) {
    size_t nl = markdown.find('\n', start);
    std::string_view line = markdown.substr(start, nl == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : nl - start);
    // CR LF reads as LF.
    if (nl != std::string_view::npos && line.ends_with('\r'))
      line.remove_suffix(1);
    parser.Line(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return parser.Finish();
}

std::vector<Release> Upto(const std::vector<Release>& releases,
                          std::string_view version, bool include_unreleased) {
  std::vector<Release> out;
  for (const Release& r : releases) {
    if (r.Version == kUnreleased) {
      if (include_unreleased) out.push_back(r);
      continue;
    }
    if (!version.empty() && CompareVersions(r.Version, version) == 1) continue;
    out.push_back(r);
  }
  return out;
}

std::vector<Release> For(std::string_view lang, std::string_view version,
                         bool include_unreleased) {
  const auto& texts = Texts();
  auto it = texts.find(lang);
  if (it == texts.end() || it->second.empty())
    it = texts.find(std::string_view("en"));
  if (it == texts.end()) return {};
  return Upto(Parse(it->second), version, include_unreleased);
}

}  // namespace lumbra::changelog
