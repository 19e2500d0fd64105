// OpenStore: the domain of the application's data folder.
#include <string>
#include <utility>

#include "childproc/run.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "datadir/folders.h"
#include "domain/library.h"

namespace lumbra::domain {
namespace {

// Shows the folder that holds path with xdg-open; failures are logged only.
core::Result<void> Reveal(const std::string& path) {
  auto xdg = childproc::LookPath("xdg-open");
  if (!xdg) {
    core::Log(core::kWarning, core::Sprintf("reveal %s: %v", path, xdg.error()));
    return {};
  }
  childproc::Command cmd;
  cmd.path = *xdg;
  cmd.args = {std::string(core::Dir(path))};
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(),
                                         std::chrono::seconds(10));
  if (auto ran = childproc::Run(ctx, cmd, nullptr); !ran) {
    core::Log(core::kWarning, core::Sprintf("reveal %s: %v", path, ran.error()));
  }
  cancel();
  return {};
}

}  // namespace

core::Result<std::unique_ptr<Library>> OpenStore(std::string_view data_dir,
                                                 std::string app_version) {
  auto cache = datadir::CacheFolder();
  std::string cache_dir = cache ? *cache : core::Join(data_dir, "cache");
  Options opts;
  opts.AppVersion = std::move(app_version);
  opts.Reveal = Reveal;
  auto lib = Open(data_dir, cache_dir, std::move(opts));
  if (!lib) {
    return core::Fail(
        core::Errorf("opening the database in %s: %w", data_dir, lib.error()));
  }
  return lib;
}

}  // namespace lumbra::domain
