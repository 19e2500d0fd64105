#include "web/referer.h"

#include "core/strings.h"
#include "urls/urls.h"

namespace lumbra::web {

std::string RefererFor(std::string_view referer, std::string_view target) {
  if (referer.empty()) return {};
  auto r = urls::ParseURL(referer);
  auto t = urls::ParseURL(target);
  if (!r || !t || (r->scheme != "http" && r->scheme != "https") || r->host.empty()) {
    return {};
  }
  if (r->scheme == "https" && t->scheme != "https") return {};
  r->has_user = r->has_password = false;
  r->username.clear();
  r->password.clear();
  r->fragment.clear();
  r->raw_fragment.clear();
  if (r->scheme == t->scheme && core::EqualFoldASCII(r->host, t->host)) {
    return urls::SerializeURL(*r);
  }
  return r->scheme + "://" + r->host + "/";
}

}  // namespace lumbra::web
