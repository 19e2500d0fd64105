// The in-memory indexes an open library keeps beside its database: the
// state of its vector index (which vector space it holds, whether it must be
// built again, which items' segments changed since it was built) and the
// stale mark of its feature-print cache. Writers mark them; search builds
// them again when it next needs them.
//
// Lock order: the library's mutex first, then these mutexes; nothing that
// holds one of these takes the library's mutex.
#ifndef LUMBRA_LIBRARY_DERIVED_VECTORS_H_
#define LUMBRA_LIBRARY_DERIVED_VECTORS_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::library {

class Library;
struct VecSnap;

// The state of the in-memory vector index (vector_store.h builds and keeps
// it current).
struct Vectors {
  std::mutex mu;
  // Guarded by mu:
  bool stale = false;        // the index no longer holds the right vector space
  std::set<uint32_t> dirty;  // items whose segments changed since the build
  std::string space;         // the fingerprint prefix of the segments it holds
  // The current snapshot; null until the first load. A snapshot is never
  // changed once it is here: a change publishes a successor in its place.
  std::shared_ptr<const VecSnap> cur;

  // Marks the items with these row ids changed (each narrowed to 32 bits),
  // so that the index drops or reloads their vectors.
  void changed(const std::vector<int64_t>& rids);
};

// The stale mark of the feature-print cache.
struct Prints {
  std::mutex mu;
  bool stale = false;  // guarded by mu: a vision record changed since the load
};

// The in-memory indexes of one open library, made with it.
struct MemoryIndexes {
  Vectors vec;
  Prints prints;
};

// Chooses the vector space the library's vector index holds: when the name
// differs from the current one it becomes the space and the index is marked
// stale; the same name changes nothing.
void UseVectorSpace(const Library& lib, std::string_view space);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_VECTORS_H_
