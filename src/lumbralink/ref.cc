#include "lumbralink/ref.h"

#include "core/format.h"
#include "core/utf8.h"
#include "lumbralink/text.h"

namespace lumbra::lumbralink {
namespace {

constexpr size_t kMaxLabelChars = 120;

// The label with runs of white space folded to one space, trimmed and cut.
std::string CleanLabel(std::string_view label) {
  std::string out;
  bool space = false;
  for (size_t i = 0; i < label.size();) {
    size_t len;
    char32_t r = core::DecodeRune(label.substr(i), &len);
    if (IsSpaceRune(r)) {
      space = true;
    } else {
      if (space && !out.empty()) out.push_back(' ');
      space = false;
      out.append(label.substr(i, len));
    }
    i += len;
  }
  if (core::RuneCount(out) > kMaxLabelChars) {
    out = std::string(core::RunePrefix(out, kMaxLabelChars)) + "…";
  }
  return out;
}

}  // namespace

std::string Ref::URL() const {
  std::string out = "lumbra://" + Kind + "/" + ID;
  if (!Version.empty()) out += "/" + Version;
  std::string query;
  if (T > 0) query = "t=" + core::FormatFloat(T, 'f', -1);
  if (Page >= 1) {
    if (!query.empty()) query += "&";
    query += "page=" + std::to_string(Page);
  }
  if (!query.empty()) out += "?" + query;
  return out;
}

std::string Ref::Markdown(std::string_view label) const {
  std::string clean = CleanLabel(label);
  if (clean.empty()) clean = Kind;
  std::string out = "[";
  for (char c : clean) {
    if (c == '\\' || c == '[' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
  out += "](" + URL() + ")";
  return out;
}

}  // namespace lumbra::lumbralink
