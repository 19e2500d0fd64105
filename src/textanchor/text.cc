#include "textanchor/text.h"

#include <algorithm>

#include "textanchor/chars.h"

namespace lumbra::textanchor {
namespace {

constexpr int64_t kMarkEvery = 1024;

}  // namespace

Text::Text(std::string text) : text_(std::move(text)) {
  std::string_view t = text_;
  int64_t n = 0;
  for (size_t at = 0; at < t.size(); at += CharLen(t, at), ++n) {
    if (n % kMarkEvery == 0) marks_.push_back(at);
  }
}

Text NewText(std::string text) { return Text(std::move(text)); }

Anchor Text::Make(int64_t from, int64_t to) const {
  auto [a, b] = Selection(text_, from, to);
  return AnchorAt(text_, a, b, Runes(static_cast<int64_t>(a)));
}

int64_t Text::ByteAt(int64_t pos) const {
  if (pos < 0) return -1;
  if (marks_.empty()) return pos == 0 ? 0 : -1;
  int64_t k = std::min(static_cast<int64_t>(marks_.size()) - 1, pos / kMarkEvery);
  size_t at = marks_[k];
  for (int64_t left = pos - k * kMarkEvery; left > 0; --left) {
    if (at >= text_.size()) return -1;
    at += CharLen(text_, at);
  }
  return static_cast<int64_t>(at);
}

int64_t Text::Runes(int64_t offset) const {
  if (marks_.empty()) return 0;
  size_t off = static_cast<size_t>(
      std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text_.size())));
  // The last mark at or before the offset; marks_[0] is 0.
  size_t k = std::upper_bound(marks_.begin(), marks_.end(), off) - marks_.begin() - 1;
  int64_t n = static_cast<int64_t>(k) * kMarkEvery;
  for (size_t at = marks_[k]; at < off; at += CharLen(text_, at)) ++n;
  return n;
}

}  // namespace lumbra::textanchor
