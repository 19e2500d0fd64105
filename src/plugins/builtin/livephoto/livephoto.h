// The Live Photo switch: a format plugin that does nothing when run; whether
// the plugin system counts it as ready is whether Live Photos are on.
#ifndef LUMBRA_PLUGINS_BUILTIN_LIVEPHOTO_LIVEPHOTO_H_
#define LUMBRA_PLUGINS_BUILTIN_LIVEPHOTO_LIVEPHOTO_H_

#include "plugins/api/plugin.h"

namespace lumbra::plugins::builtin::livephoto {

// The switch's id, which the host's readiness test is asked with.
inline constexpr char kID[] = "lumbra.live-photo";

class Plugin : public api::Plugin {
 public:
  // "lumbra.live-photo", built afresh.
  api::Manifest Manifest() const override;
  // Always core::ErrNotSupported.
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
};

}  // namespace lumbra::plugins::builtin::livephoto

#endif  // LUMBRA_PLUGINS_BUILTIN_LIVEPHOTO_LIVEPHOTO_H_
