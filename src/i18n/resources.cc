#include "i18n/resources.h"

#include <filesystem>
#include <system_error>

#include "core/log.h"

namespace lumbra::i18n {

std::string ResourcesDir() {
  std::string env = core::EnvOverride("LUMBRA_RESOURCES");
  if (!env.empty()) return env;
  std::error_code ec;
  std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path beside =
        exe.parent_path().parent_path() / "resources";
    if (std::filesystem::is_directory(beside, ec)) return beside.string();
  }
  return LUMBRA_SOURCE_RESOURCES;
}

}  // namespace lumbra::i18n
