// The library package's own helpers beside access.h: the lock index.
#ifndef LUMBRA_LIBRARY_CATALOGUE_ACCESS_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_ACCESS_INTERNAL_H_

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/catalogue/access.h"

namespace lumbra::library {

// Which folders carry a password and what each covers; read-only once
// built.
struct LockIndex {
  // Hashes texts and their views alike, so that lookups need no copy.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>()(s);
    }
  };
  template <typename T>
  using Map = std::unordered_map<std::string, T, Hash, std::equal_to<>>;
  // What a root list is kept for: folder or item id to its roots, in the
  // order the index met them.
  using Cover = Map<std::vector<std::string>>;

  // Each lock root (a folder with a password) and its agents flag.
  Map<bool> agent;
  // Each covered folder and the roots that cover it (itself when it has a
  // password, and every ancestor that has one).
  Cover folders;
  // Each item in a covered folder and the roots covering any of its
  // folders, each once. Items of every state count, the Trash included.
  Cover items;
};

// The lock index read through rd; none when no folder has a password.
// Failures: "folder locks".
core::Result<std::shared_ptr<const LockIndex>> readLockIndex(
    const Library& lib, const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_ACCESS_INTERNAL_H_
