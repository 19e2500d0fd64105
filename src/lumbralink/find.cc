#include "lumbralink/find.h"

#include <optional>

#include "core/format.h"
#include "lumbralink/link.h"
#include "lumbralink/text.h"

namespace lumbra::lumbralink {
namespace {

constexpr std::string_view kScheme = "lumbra://";

// A Markdown link "[label](target)".
struct MarkdownLink {
  std::string_view target;
  size_t end;  // just after the ")"
};

// Reads the Markdown links of one text, at increasing positions. A scan from
// a later "[" inside the stretch an earlier scan covered would retrace it, so
// the earlier result is reused: a text full of "[" or of "](" without ")"
// costs linear time, not quadratic.
class MarkdownReader {
 public:
  explicit MarkdownReader(std::string_view text) : text_(text) {}

  // The Markdown link whose "[" is at text[open], if there is one.
  std::optional<MarkdownLink> Read(size_t open) {
    size_t close = CloseBracket(open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    size_t paren = close + 1;
    if (paren >= text_.size() || text_[paren] != '(') return std::nullopt;
    size_t end = CloseParen(paren + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return MarkdownLink{text_.substr(paren + 1, end - paren - 1), end + 1};
  }

 private:
  // The "]" closing a label that starts at `from` on the same line, where a
  // backslash escapes the next character; npos when the line or text ends
  // first.
  size_t CloseBracket(size_t from) {
    // Every scan from a later "[" before the earlier stop passes the same
    // positions as the earlier scan did, so it stops at the same place.
    if (bracket_scanned_ && from >= bracket_from_ && from <= bracket_stop_) {
      return bracket_found_ ? bracket_stop_ : std::string_view::npos;
    }
    size_t i = from;
    bool found = false;
    while (i < text_.size() && text_[i] != '\n') {
      if (text_[i] == ']') {
        found = true;
        break;
      }
      if (text_[i] == '\\') {
        if (i + 1 < text_.size() && text_[i + 1] == '\n') break;
        i += 2;
      } else {
        ++i;
      }
    }
    bracket_scanned_ = true;
    bracket_from_ = from;
    bracket_stop_ = i;
    bracket_found_ = found;
    return found ? i : std::string_view::npos;
  }

  // The first ")" at or after `from`, or npos.
  size_t CloseParen(size_t from) {
    if (paren_scanned_ && from >= paren_from_ &&
        (paren_at_ == std::string_view::npos || from <= paren_at_)) {
      return paren_at_;
    }
    paren_scanned_ = true;
    paren_from_ = from;
    paren_at_ = text_.find(')', from);
    return paren_at_;
  }

  std::string_view text_;
  bool bracket_scanned_ = false;
  size_t bracket_from_ = 0;
  size_t bracket_stop_ = 0;  // where the last scan stopped: "]", line end or text end
  bool bracket_found_ = false;
  bool paren_scanned_ = false;
  size_t paren_from_ = 0;
  size_t paren_at_ = 0;
};

// True for the characters that end a bare link.
bool EndsBareLink(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '<':
    case '>':
    case '(':
    case ')':
    case '[':
    case ']':
    case '"':
    case '\'':
    case '`':
    case ',':
    case ';':
      return true;
    default:
      return false;
  }
}

bool StartsWithScheme(std::string_view s) {
  return s.size() >= kScheme.size() && FindFold(s.substr(0, kScheme.size()), kScheme) == 0;
}

}  // namespace

core::Result<std::vector<Ref>> Find(std::string_view text) {
  std::vector<Ref> refs;
  MarkdownReader markdown(text);
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      if (std::optional<MarkdownLink> md = markdown.Read(i)) {
        std::string_view target = TrimSpace(md->target);
        if (FindFold(target, kScheme) != std::string_view::npos) {
          if (target.starts_with('<')) target.remove_prefix(1);
          if (target.ends_with('>')) target.remove_suffix(1);
          core::Result<Ref> ref = CheckLink(target);
          if (!ref) return core::Fail(ref.error());
          refs.push_back(std::move(*ref));
        }
        // The whole Markdown link is consumed, label included.
        i = md->end;
        continue;
      }
    }
    if (StartsWithScheme(text.substr(i))) {
      size_t end = i;
      while (end < text.size() && !EndsBareLink(text[end])) ++end;
      std::string_view link = text.substr(i, end - i);
      // Sentence punctuation after a link is not part of it.
      while (!link.empty() && (link.back() == '.' || link.back() == ':' ||
                               link.back() == '!' || link.back() == '?')) {
        link.remove_suffix(1);
      }
      core::Result<Ref> ref = CheckLink(link);
      if (!ref) return core::Fail(ref.error());
      refs.push_back(std::move(*ref));
      i += link.size();
      continue;
    }
    ++i;
  }
  return refs;
}

core::Result<Ref> Parse(std::string_view text) {
  core::Result<std::vector<Ref>> refs = Find(text);
  if (!refs) return core::Fail(refs.error());
  if (refs->empty()) return core::Fail("no lumbra:// link");
  if (refs->size() > 1) {
    return core::Fail(
        core::Sprintf("%d lumbra:// links where one was expected", refs->size()));
  }
  return std::move(refs->front());
}

bool Has(std::string_view text) { return FindFold(text, kScheme) != std::string_view::npos; }

}  // namespace lumbra::lumbralink
