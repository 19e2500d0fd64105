#include "fetch/check.h"

#include "core/strings.h"
#include "fetch/host.h"
#include "fetch/url_error.h"

namespace lumbra::fetch {
namespace {

core::Error Refusal(std::string code, std::string detail = "") {
  return URLError{std::move(code), std::move(detail)}.ToError();
}

// The value of key in a raw query ("" when absent or empty).
std::string QueryValue(std::string_view query, std::string_view key) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    start = amp + 1;
    size_t eq = pair.find('=');
    auto name = urls::QueryUnescape(pair.substr(0, eq));
    if (!name || *name != key) continue;
    if (eq == std::string_view::npos) return "";
    auto value = urls::QueryUnescape(pair.substr(eq + 1));
    if (value && !value->empty()) return *value;
  }
  return "";
}

// The refusal of a link by its path and query, or nothing.
std::optional<core::Error> ByShape(const urls::ParsedURL& u,
                                   const std::string& host) {
  const std::string path = core::ToLowerASCII(u.path);
  for (std::string_view ext : {".m3u8", ".mpd", ".m3u"}) {
    if (path.ends_with(ext)) return Refusal("url.manifest");
  }
  if (path.find("/playlist") != std::string::npos)
    return Refusal("url.playlist");
  if (!QueryValue(u.raw_query, "list").empty() &&
      QueryValue(u.raw_query, "v").empty() && host != "youtu.be") {
    return Refusal("url.playlist");
  }
  if (path.starts_with("/live/") || path.ends_with("/live") ||
      path.find("/streams") != std::string::npos) {
    return Refusal("url.live");
  }
  return std::nullopt;
}

}  // namespace

core::Result<std::vector<netguard::IP>> LookupHost(const core::Context& ctx,
                                                   std::string_view host) {
  return netguard::SystemLookup(ctx, host);
}

core::Result<urls::ParsedURL> CheckURL(const core::Context& ctx,
                                         std::string_view link) {
  return CheckURLVia(ctx, link, LookupHost, false);
}

core::Result<urls::ParsedURL> CheckURLVia(const core::Context& ctx,
                                            std::string_view link,
                                            const netguard::Lookup& lookup,
                                            bool proxied) {
  auto u = urls::ParseURL(core::TrimSpace(link));
  if (!u) return core::Fail(Refusal("url.invalid"));
  if (u->scheme.empty() || u->host.empty()) {
    if (!u->scheme.empty() && u->scheme != "http" && u->scheme != "https") {
      return core::Fail(Refusal("url.scheme"));
    }
    return core::Fail(Refusal("url.invalid"));
  }
  if (u->scheme != "http" && u->scheme != "https") {
    return core::Fail(Refusal("url.scheme"));
  }
  const std::string host = internal::HostName(u->host);
  if (host.empty()) return core::Fail(Refusal("url.invalid"));
  if (auto ip = netguard::ParseIP(host)) {
    if (netguard::Private(*ip)) return core::Fail(Refusal("url.private"));
  } else {
    if (netguard::PrivateName(host)) return core::Fail(Refusal("url.private"));
    if (lookup) {
      auto found = lookup(ctx, host);
      if (!found) {
        return core::Fail(Refusal("url.invalid", found.error().Message()));
      }
      const netguard::Route route = proxied && u->scheme == "https"
                                        ? netguard::RouteTunnel
                                        : netguard::RouteDirect;
      // Judged on the addresses just found: no second lookup.
      netguard::Lookup again = [&](const core::Context&, std::string_view)
          -> core::Result<std::vector<netguard::IP>> { return *found; };
      if (!netguard::CheckRoute(ctx, host, again, route)) {
        return core::Fail(Refusal("url.private"));
      }
    }
  }
  if (auto refused = ByShape(*u, host)) return core::Fail(*refused);
  return *u;
}

}  // namespace lumbra::fetch
