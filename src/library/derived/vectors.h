// The in-memory indexes an open library keeps beside its database: the
// state of its vector index (which vector space it holds, whether it must be
// built again, which items' segments changed since it was built) and the
// cache of its feature prints. Writers mark them; search builds
// them again when it next needs them.
//
// Lock order: the library's mutex first, then these mutexes; nothing that
// holds one of these takes the library's mutex.
#ifndef LUMBRA_LIBRARY_DERIVED_VECTORS_H_
#define LUMBRA_LIBRARY_DERIVED_VECTORS_H_

#include <chrono>
#include <cstdint>
#include <functional>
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

// Arms fn to run once after d and returns the function that disarms it.
using PrintsAfterFunc = std::function<std::function<void()>(
    std::chrono::steady_clock::duration d, std::function<void()> fn)>;

struct PrintsTimer;  // the cache's own timer thread (similar.cc)

// The cache of every stored feature print, quantised to one signed byte per
// dimension, that look-alike queries scan (similar.h loads and drops it).
struct Prints {
  std::mutex mu;
  // Guarded by mu:
  bool stale = false;         // a vision record changed since the load
  bool ok = false;            // the cache holds data
  int dim = 0;                // the print length it was loaded for
  std::vector<int64_t> rids;  // item row ids
  std::vector<int8_t> q;      // dim codes per row id, in the same order
  // Disarms the idle drop; empty when none is armed.
  std::function<void()> idle;
  uint64_t idle_gen = 0;  // counts the arms: only the latest one drops
  int64_t reads = 0;      // how many times the cache was loaded
  // The idle drop's timer; empty: a thread of the cache's own. Tests put a
  // timer of their own here before the first query.
  PrintsAfterFunc after;
  // Last, so that it is stopped before the fields its drop touches go.
  std::shared_ptr<PrintsTimer> timer;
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
