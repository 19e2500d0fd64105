// URLs as the transports read them, through libcurl's own parser, so that
// the host the guard checks is the host libcurl connects to.
#ifndef LUMBRA_NETCLIENT_URL_H_
#define LUMBRA_NETCLIENT_URL_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::netclient {

struct URLParts {
  std::string scheme;  // lower case
  std::string host;    // normalised, without IPv6 brackets
  std::string port;    // as written; "" when the URL names none
  std::string user;    // decoded user name, "" when none
  std::string password;
  bool has_user = false;

  // The port, or the scheme's default (443 for https, 1080 for socks5 and
  // socks5h, 80 otherwise); a port that is not a number gives 0.
  int PortOrDefault() const;
  // The host (IPv6 in brackets) with ":" and the port when one is written.
  std::string HostField() const;
  // The host (IPv6 in brackets), ":" and PortOrDefault().
  std::string Canonical() const;
};

// The parts of an absolute URL; an error for anything else.
core::Result<URLParts> ParseURL(std::string_view url);

// ref read against base (an absolute URL), as a browser follows a link.
core::Result<std::string> ResolveURL(std::string_view base, std::string_view ref);

}  // namespace lumbra::netclient

#endif  // LUMBRA_NETCLIENT_URL_H_
