// The details of a network-level failure (a refused or dropped connection, a
// failed name lookup or TLS handshake, a time-out), which the program's HTTP
// client attaches to its errors so that callers can tell them apart.
#ifndef LUMBRA_FETCH_NET_ERROR_H_
#define LUMBRA_FETCH_NET_ERROR_H_

#include <string>

namespace lumbra::fetch {

struct NetError {
  std::string Op;        // what failed: "dial", "lookup", "tls", "read", ...
  bool Timeout = false;  // the failure was a time-out
};

}  // namespace lumbra::fetch

#endif  // LUMBRA_FETCH_NET_ERROR_H_
