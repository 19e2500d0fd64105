#include "hub/explain.h"

#include <cerrno>

#include "atomicfile/errors.h"
#include "fetch/net_error.h"
#include "hub/errors.h"
#include "i18n/i18n.h"

namespace lumbra::hub {
namespace {

// How often a download is tried before it gives up on the network.
constexpr int kNetworkTries = 3;

bool ConnectionLost(const core::Error& err) {
  for (const core::Error* e = &err; e != nullptr; e = e->Cause()) {
    const auto* f = e->As<atomicfile::PathFailure>();
    if (f == nullptr) return false;
    if (f->code == ECONNRESET || f->code == ECONNREFUSED || f->code == EPIPE) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsNetwork(const core::Error& err) {
  if (core::Is(err, ErrNoEndpoint)) return true;
  if (core::As<fetch::NetError>(err) != nullptr) return true;
  if (ConnectionLost(err)) return true;
  const std::string& text = err.Message();
  return text.starts_with("HTTP 5") ||
         text.find(": HTTP 5") != std::string::npos;
}

std::string Explain(const core::Error& err) {
  if (core::Is(err, ErrGated)) {
    return i18n::T(
        "The model is gated: accept its terms on %s, then add an access token.",
        "https://" + std::string(kHubSite));
  }
  if (core::Is(err, ErrDiskSpace)) {
    return std::string(
        i18n::T("Not enough free disk space for the model. Free some space, "
                "then try again."));
  }
  if (core::Is(err, ErrChecksum)) {
    return std::string(
        i18n::T("A file arrived damaged. Download again to retry."));
  }
  if (core::Is(err, ErrRepoNotFound)) {
    return std::string(
        i18n::T("The model's files are not on the server. Update Lumbra, then "
                "try again."));
  }
  if (IsNetwork(err)) {
    return i18n::T(
        "Model download failed: the network connection dropped (tried %d "
        "times). "
        "Check the network or the proxy settings, then try again.",
        kNetworkTries);
  }
  return std::string(
      i18n::T("Model download failed. The details are in the log."));
}

}  // namespace lumbra::hub
