#include "textanchor/anchor.h"

#include "core/utf8.h"
#include "textanchor/chars.h"

namespace lumbra::textanchor {

Anchor Make(std::string_view text, int64_t from, int64_t to) {
  auto [a, b] = Selection(text, from, to);
  return AnchorAt(text, a, b, static_cast<int64_t>(core::RuneCount(text.substr(0, a))));
}

}  // namespace lumbra::textanchor
