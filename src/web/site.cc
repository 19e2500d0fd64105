#include "web/site.h"

#include <libpsl.h>

#include "core/strings.h"
#include "urls/urls.h"

namespace lumbra::web {
namespace {

const psl_ctx_t* List() {
  // The system's copy of the list when there is one; it is kept for the
  // life of the process.
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return ctx;
}

}  // namespace

std::string RegistrableDomain(std::string_view host) {
  std::string h = core::ToLowerASCII(host);
  if (h.ends_with('.')) h.pop_back();
  if (h.empty() || List() == nullptr) return {};
  const char* d = psl_registrable_domain(List(), h.c_str());
  return d == nullptr ? std::string() : std::string(d);
}

std::string SiteOf(std::string_view address) {
  auto u = urls::ParseURL(address);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return {};
  std::string host = core::ToLowerASCII(urls::Hostname(*u));
  if (host.ends_with('.')) host.pop_back();
  if (host.empty()) return {};
  std::string site = RegistrableDomain(host);
  if (site.empty()) site = host;
  if (site == "twitter.com") return "x.com";
  if (site == "youtu.be") return "youtube.com";
  return site;
}

bool SameSite(std::string_view a, std::string_view b) {
  std::string site = SiteOf(a);
  return !site.empty() && site == SiteOf(b);
}

}  // namespace lumbra::web
