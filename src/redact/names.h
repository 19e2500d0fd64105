// The names of query parameters whose values are secrets.
#ifndef LUMBRA_REDACT_NAMES_H_
#define LUMBRA_REDACT_NAMES_H_

#include <span>
#include <string_view>

namespace lumbra::redact {

// All 24 secret parameter names, lower-case, in their fixed order.
std::span<const std::string_view> SecretNames();

// The names that count in free text: all but the short words "code", "pin",
// "auth" and "key", which are too common there; in the same order.
std::span<const std::string_view> FreeTextSecretNames();

// True when name (already lower-cased) is one of the 24 secret names.
bool IsSecretName(std::string_view name);

}  // namespace lumbra::redact

#endif  // LUMBRA_REDACT_NAMES_H_
