// The keys and pins built into the tools installer.
#ifndef LUMBRA_LINKTOOLS_BUILTIN_KEY_H_
#define LUMBRA_LINKTOOLS_BUILTIN_KEY_H_

#include <string_view>

namespace lumbra::linktools {

// The yt-dlp project's ASCII-armored release signing key (fingerprint
// AC0CBBE6848D6A873464AF4E57CF65933B5A7581), which signs each release's
// SHA2-256SUMS.
extern const std::string_view kYtDlpKey;

}  // namespace lumbra::linktools

#endif  // LUMBRA_LINKTOOLS_BUILTIN_KEY_H_
