// Sending items to the maker's sibling apps: videos and sounds to the
// subtitles app Subtello, a picture's palette to the palette app Glimt,
// each through a link in the app's own scheme.
#ifndef LUMBRA_PLUGINS_BUILTIN_FAMILY_FAMILY_H_
#define LUMBRA_PLUGINS_BUILTIN_FAMILY_FAMILY_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imgfit/picture.h"
#include "library/catalogue/palettes.h"
#include "plugins/api/plugin.h"

namespace lumbra::plugins::builtin::family {

class Subtello : public api::Plugin {
 public:
  // "lumbra.send-subtello", built afresh.
  api::Manifest Manifest() const override;
  // Opens every input in Subtello in one link.
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
};

class Glimt : public api::Plugin {
 public:
  // Computes the palette of a picture with no stored one; without it such
  // a picture has no colours.
  std::function<std::vector<library::PaletteColor>(const imgfit::RGBA&)>
      PaletteOf;

  // "lumbra.palette-glimt", built afresh.
  api::Manifest Manifest() const override;
  // Saves the first input's palette (stored, else computed from the
  // picture decoded at 256 pixels) in Glimt.
  core::Result<api::Result> Run(const core::Context& ctx,
                                const api::Run& run) const override;
};

// "subtello://import?" and the form-encoded query of a "path" per path and,
// unless it is "" or "subtitles", the flow.
std::string SubtelloURL(const std::vector<std::string>& paths,
                        std::string_view flow);

// "glimt://palette/hex/<name>/" and "<name> <i>-<#RRGGBB>" per colour,
// joined by ",", each part escaped with GlimtEsc.
std::string GlimtURL(std::string_view name,
                     const std::vector<library::PaletteColor>& colors);

// text with every byte but ASCII letters, digits and -._~!$&'()*+;=:@
// written as "%" and two upper-case hexadecimal digits.
std::string GlimtEsc(std::string_view text);

}  // namespace lumbra::plugins::builtin::family

#endif  // LUMBRA_PLUGINS_BUILTIN_FAMILY_FAMILY_H_
