#include "ziputil/entry_path.h"

#include <string>

#include "core/paths.h"

namespace lumbra::ziputil {

bool StaysInside(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find_first_of(std::string_view("\\\0", 2)) !=
      std::string_view::npos) {
    return false;
  }
  // A relative path cleans to leading ".." elements only when it climbs out.
  const std::string clean = core::CleanPath(path);
  return clean != ".." && !clean.starts_with("../");
}

}  // namespace lumbra::ziputil
