// The environment through which a plugin's run reaches the application:
// the ffmpeg tool, helper programs, the engine, links of sibling apps and
// stored palettes, each within what the plugin's manifest declares.
#ifndef LUMBRA_PLUGINS_API_ENV_H_
#define LUMBRA_PLUGINS_API_ENV_H_

#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "ffmpeg/tool.h"
#include "library/catalogue/palettes.h"
#include "plugins/api/manifest.h"
#include "plugins/api/plugin.h"

namespace lumbra::plugins::api {

// "plugin: not permitted": what a manifest does not allow.
extern const core::Error ErrNotPermitted;

// The engine as plugins see it.
class Engine {
 public:
  virtual ~Engine() = default;
  // Whether the engine offers method.
  virtual bool Has(std::string_view method) const = 0;
  // Calls method with params and fills result (may be null) with its
  // answer, passing the engine's progress on; the engine's error otherwise.
  virtual core::Result<void> Call(const core::Context& ctx,
                                  std::string_view method,
                                  const nlohmann::ordered_json& params,
                                  nlohmann::ordered_json* result,
                                  const ProgressFunc& progress) = 0;
};

class Env {
 public:
  virtual ~Env() = default;
  // The ffmpeg tool. Needs "ffmpeg" among the declared helpers:
  // "<id> does not declare ffmpeg: plugin: not permitted"; ffmpeg::ErrNotSetUp
  // without one.
  virtual core::Result<std::shared_ptr<const ffmpeg::Tool>> FFmpeg() = 0;
  // The path of a declared helper program; empty when undeclared or unknown.
  virtual std::string Helper(std::string_view name) = 0;
  // The engine, when there is one; null otherwise.
  virtual api::Engine* Engine() = 0;
  // Calls an engine method. Needs the permission "engine:" + method; fails
  // with core::ErrNotSupported when no engine offers it.
  virtual core::Result<void> Call(const core::Context& ctx,
                                  std::string_view method,
                                  const nlohmann::ordered_json& params,
                                  nlohmann::ordered_json* result,
                                  const ProgressFunc& progress) = 0;
  // Opens a link of a sibling app. Needs "family.open"; fails when links
  // cannot be opened or the manifest's app is not installed.
  virtual core::Result<void> Open(std::string_view link) = 0;
  // An item's stored palette in rank order. Needs "items.read".
  virtual core::Result<std::vector<library::PaletteColor>> Palette(
      const core::Context& ctx, std::string_view item_id) = 0;
};

// What the application offers plugins; each member may be absent.
struct Services {
  // The current ffmpeg; null when there is none.
  std::function<std::shared_ptr<const ffmpeg::Tool>()> FFmpeg;
  // The path of a helper program; empty when unknown.
  std::function<std::string(std::string_view name)> Helper;
  std::shared_ptr<api::Engine> Engine;
  std::function<core::Result<void>(std::string_view link)> Open;
  // Whether a sibling app is installed.
  std::function<bool(std::string_view app)> Installed;
  std::function<core::Result<std::vector<library::PaletteColor>>(
      const core::Context& ctx, std::string_view item_id)>
      Palette;
};

// The environment of a plugin with this manifest over these services.
std::unique_ptr<Env> NewEnv(Manifest manifest, Services services);

}  // namespace lumbra::plugins::api

#endif  // LUMBRA_PLUGINS_API_ENV_H_
