#include "fetch/host.h"

#include "core/strings.h"
#include "urls/urls.h"

namespace lumbra::fetch::internal {

std::string HostName(std::string_view h) {
  if (h.starts_with("[")) {
    size_t close = h.find(']');
    if (close != std::string_view::npos) h = h.substr(1, close - 1);
  } else if (size_t colon = h.rfind(':');
             colon != std::string_view::npos && h.find(':') == colon) {
    h = h.substr(0, colon);
  }
  return core::ToLowerASCII(h);
}

std::string LinkHostName(std::string_view link) {
  auto u = urls::ParseURL(core::TrimSpace(link));
  if (!u) return "";
  return HostName(u->host);
}

}  // namespace lumbra::fetch::internal
