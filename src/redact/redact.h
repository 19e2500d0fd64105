// Masking of secrets in log lines and diagnostic texts: passwords inside
// URLs, secret query parameters, authorisation headers and credentials, and
// words shaped like well-known access tokens become "REDACTED"; everything
// else stays as it was.
#ifndef LUMBRA_REDACT_REDACT_H_
#define LUMBRA_REDACT_REDACT_H_

#include <string>
#include <string_view>

namespace lumbra::redact {

// The word that stands in for every masked secret.
inline constexpr std::string_view kRedacted = "REDACTED";

// The redacted copy of a free text: URLs (through URL, keeping a trailing
// ".,;:)]}" outside them), secret parameters, "bearer"/"basic" credentials of
// eight or more characters, authorisation-like header values and token-shaped
// words. An empty text comes back as it is. Never fails; safe on any thread.
std::string Text(std::string_view text);

// The redacted copy of one URL: a password (or a lone user name) and the
// values of secret query parameters become "REDACTED". A URL with nothing to
// mask comes back byte for byte; one that does not parse has its user
// information and secret query values masked as written, then goes through
// the free-text rules other than the URL rule.
std::string URL(std::string_view text);

}  // namespace lumbra::redact

#endif  // LUMBRA_REDACT_REDACT_H_
