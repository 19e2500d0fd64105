#include "fetch/url_error.h"

namespace lumbra::fetch {

std::string URLError::Text() const {
  if (Detail.empty()) return Code;
  return Code + ": " + Detail;
}

core::Error URLError::ToError() const {
  return core::Error(Text()).WithDetails(*this);
}

}  // namespace lumbra::fetch
