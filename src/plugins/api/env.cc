#include "plugins/api/env.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "i18n/i18n.h"

namespace lumbra::plugins::api {

const core::Error ErrNotPermitted =
    core::Error::Sentinel("plugin: not permitted");

namespace {

class ServicesEnv : public Env {
 public:
  ServicesEnv(Manifest manifest, Services services)
      : manifest_(std::move(manifest)), services_(std::move(services)) {}

  core::Result<std::shared_ptr<const ffmpeg::Tool>> FFmpeg() override {
    if (!manifest_.Declares("ffmpeg")) {
      return core::Fail(core::Errorf("%s does not declare ffmpeg: %w",
                                     manifest_.ID, ErrNotPermitted));
    }
    std::shared_ptr<const ffmpeg::Tool> tool;
    if (services_.FFmpeg) tool = services_.FFmpeg();
    if (tool == nullptr) return core::Fail(ffmpeg::ErrNotSetUp);
    return tool;
  }

  std::string Helper(std::string_view name) override {
    if (!manifest_.Declares(name) || !services_.Helper) return "";
    return services_.Helper(name);
  }

  api::Engine* Engine() override { return services_.Engine.get(); }

  core::Result<void> Call(const core::Context& ctx, std::string_view method,
                          const nlohmann::ordered_json& params,
                          nlohmann::ordered_json* result,
                          const ProgressFunc& progress) override {
    if (auto r = Permit("engine:" + std::string(method)); !r) return r;
    if (services_.Engine == nullptr || !services_.Engine->Has(method)) {
      std::string why = i18n::T(
          "Needs Lumbra's engine (%s): it is not running, or this build has "
          "no such method",
          method);
      return core::Fail(core::Errorf("%s: %w", why, core::ErrNotSupported));
    }
    return services_.Engine->Call(ctx, method, params, result, progress);
  }

  core::Result<void> Open(std::string_view link) override {
    if (auto r = Permit("family.open"); !r) return r;
    if (!services_.Open) {
      return core::Fail(
          core::Errorf("cannot open links: %w", core::ErrNotSupported));
    }
    const std::string& app = manifest_.Requires.App;
    if (!app.empty() && services_.Installed && !services_.Installed(app)) {
      return core::Fail(
          core::Errorf("%s is not installed: %w", app, core::ErrNotFound));
    }
    return services_.Open(link);
  }

  core::Result<std::vector<library::PaletteColor>> Palette(
      const core::Context& ctx, std::string_view item_id) override {
    if (auto r = Permit("items.read"); !r) return core::Fail(r.error());
    if (!services_.Palette) return std::vector<library::PaletteColor>{};
    return services_.Palette(ctx, item_id);
  }

 private:
  core::Result<void> Permit(const std::string& permission) const {
    if (manifest_.Holds(permission)) return {};
    return core::Fail(core::Errorf("%s needs the permission %s: %w",
                                   manifest_.ID, permission, ErrNotPermitted));
  }

  Manifest manifest_;
  Services services_;
};

}  // namespace

std::unique_ptr<Env> NewEnv(Manifest manifest, Services services) {
  return std::make_unique<ServicesEnv>(std::move(manifest),
                                       std::move(services));
}

}  // namespace lumbra::plugins::api
