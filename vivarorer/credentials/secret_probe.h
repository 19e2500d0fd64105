// Whether a Secret Service can be reached on the session bus. Internal to
// the credentials package; glib types stay out of its public headers.
#ifndef VIVARORER_CREDENTIALS_SECRET_PROBE_H_
#define VIVARORER_CREDENTIALS_SECRET_PROBE_H_

#include <chrono>
#include <optional>
#include <string>

typedef struct _GError GError;

namespace vivarorer::credentials::internal {

// Nothing when the session bus answers and "org.freedesktop.secrets" is
// owned or can be started there; otherwise why not. Every step (finding the
// bus, connecting, asking it) is bounded by timeout, so a missing or hung
// bus never holds the caller longer.
std::optional<std::string> SecretServiceMissing(
    std::chrono::milliseconds timeout);

// True for errors that mean the Secret Service or the bus went away (no
// owner, no reply, connection closed) or that the service has nowhere to
// keep items, as opposed to a refusal by the service itself.
bool IsUnreachable(const GError* error);

}  // namespace vivarorer::credentials::internal

#endif  // VIVARORER_CREDENTIALS_SECRET_PROBE_H_
