#include "store/sqlitedb/embedded.h"

#include <algorithm>

#include "core/format.h"

namespace lumbra::store::sqlitedb {

core::Result<std::vector<std::string>> FileTree::ReadDir(
    std::string_view folder) const {
  std::string prefix;
  if (!folder.empty() && folder != ".") {
    prefix = std::string(folder);
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    prefix += '/';
  }
  std::vector<std::string> names;
  for (const EmbeddedFile& f : files_) {
    if (!f.path.starts_with(prefix)) continue;
    std::string_view rest = f.path.substr(prefix.size());
    std::string_view name = rest.substr(0, rest.find('/'));
    if (!name.empty()) names.emplace_back(name);
  }
  if (names.empty()) {
    return core::Fail(core::Errorf("open %s: %w", folder, core::ErrNotFound));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

core::Result<std::string_view> FileTree::ReadFile(std::string_view path) const {
  for (const EmbeddedFile& f : files_) {
    if (f.path == path) return f.data;
  }
  return core::Fail(core::Errorf("open %s: %w", path, core::ErrNotFound));
}

}  // namespace lumbra::store::sqlitedb
