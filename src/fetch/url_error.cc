#include "fetch/url_error.h"

#include <string_view>

namespace lumbra::fetch {

const core::Error ErrRefused = core::Error::Sentinel("fetch: link refused");

std::string URLError::Text() const {
  if (Detail.empty()) return Code;
  return Code + ": " + Detail;
}

core::Error URLError::ToError() const {
  core::Error err = core::Error(Text()).WithDetails(*this);
  if (Is(ErrRefused)) return err.WithCause(ErrRefused);
  return err;
}

bool URLError::Is(const core::Error& target) const {
  if (!target.SameAs(ErrRefused)) return false;
  for (std::string_view c : {"url.invalid", "url.scheme", "url.private",
                             "url.manifest", "url.playlist", "url.live"}) {
    if (Code == c) return true;
  }
  return false;
}

}  // namespace lumbra::fetch
