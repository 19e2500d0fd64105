#include "library/derived/vectors.h"

#include "library/derived/vectors_internal.h"
#include "library/library.h"
#include "library/library_internal.h"

namespace lumbra::library {

void Vectors::changed(const std::vector<int64_t>& rids) {
  std::lock_guard lock(mu);
  for (int64_t rid : rids) dirty.insert(static_cast<uint32_t>(rid));
}

MemoryIndexes& Library::indexes() const {
  std::call_once(indexes_once_,
                 [this] { indexes_ = std::make_shared<MemoryIndexes>(); });
  return *indexes_;
}

void changedVectors(const Library& lib, const std::vector<int64_t>& rids) {
  if (rids.empty()) return;
  internal::Indexes(lib).vec.changed(rids);
}

void changedPrints(const Library& lib) {
  Prints& p = internal::Indexes(lib).prints;
  std::lock_guard lock(p.mu);
  p.stale = true;
}

void UseVectorSpace(const Library& lib, std::string_view space) {
  Vectors& v = internal::Indexes(lib).vec;
  std::lock_guard lock(v.mu);
  if (v.space == space) return;
  v.space = std::string(space);
  v.stale = true;
}

}  // namespace lumbra::library
