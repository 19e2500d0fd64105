// The shared settings of the family of apps: the dotted keys they go by and
// the checking and normalising of their values.
#ifndef VIVARORER_SETTINGS_NORMALIZE_H_
#define VIVARORER_SETTINGS_NORMALIZE_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace vivarorer::settings {

// The cause of every refusal of a key that is not a shared setting.
extern const lumbra::core::Error ErrNotShared;

// The value of a shared key as the family file stores it, or the reason it is
// refused. The value is trimmed first; then "models.root" must be empty or an
// absolute path (cleaned), "models.backup" a yes/no word (becomes "on" or
// "off"), "network.proxy" empty, "direct" or an http, https, socks5 or socks5h
// URL, "general.language" empty or a language tag, and "network.hfEndpoints"
// empty (becomes "auto"), "auto", "mirror", "official" or http(s) URLs (each
// without trailing "/", joined by single spaces). Any other key fails with
// "%q: %w" wrapping ErrNotShared.
lumbra::core::Result<std::string> Normalize(std::string_view key,
                                            std::string_view value);

}  // namespace vivarorer::settings

#endif  // VIVARORER_SETTINGS_NORMALIZE_H_
