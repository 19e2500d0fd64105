// The library package's own helpers beside listing.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_LISTING_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_LISTING_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/folders.h"
#include "library/library.h"
#include "library/catalogue/listing.h"

namespace lumbra::library {

struct LockIndex;

// The current number of the listing generation, read through rd. Failures:
// "listing generation"; a missing row is "listing generation: no row: %w"
// (core::ErrNotFound).
core::Result<int64_t> listingGen(const Library& lib, const core::Context& ctx);

// A value read at a listing generation and kept until the generation moves.
template <typename T>
class Cached {
 public:
  using FillFunc = std::function<core::Result<T>()>;

  // The held value when it was read at the current generation; else fill's
  // value, kept with the generation read before the fill. A failure of
  // either read is returned and the held value stays. The mutex is held
  // throughout, so concurrent callers wait for one fill.
  core::Result<T> get(const core::Context& ctx, const Library& lib,
                      const FillFunc& fill) {
    std::lock_guard lock(mu_);
    auto gen = listingGen(lib, ctx);
    if (!gen) return core::Fail(gen.error());
    if (ok_ && gen_ == *gen) return value_;
    auto value = fill();
    if (!value) return value;
    gen_ = *gen;
    value_ = *value;
    ok_ = true;
    return value;
  }

 private:
  std::mutex mu_;
  int64_t gen_ = 0;
  bool ok_ = false;
  T value_{};
};

// The caches of one open library (internal::ListingCache).
struct Listings {
  Cached<std::vector<Tag>> tags;
  Cached<std::vector<Folder>> folders;
  Cached<Counts> counts;
  // The lock index (access_internal.h); none while no folder has a password.
  Cached<std::shared_ptr<const LockIndex>> locks;
};

// The uncached listings, read through rd. Failures: "tags", "folders",
// "counts".
core::Result<std::vector<Tag>> readTags(const Library& lib,
                                        const core::Context& ctx);

core::Result<std::vector<Folder>> readFolders(const Library& lib,
                                              const core::Context& ctx);

core::Result<Counts> readCounts(const Library& lib, const core::Context& ctx);

// All tags without derived fields, by name ignoring case, then id, on conn.
core::Result<std::vector<Tag>> tagList(store::sqlitedb::Conn& conn,
                                       const core::Context& ctx);

// All folders without counts in tree order, on conn.
core::Result<std::vector<Folder>> folderList(store::sqlitedb::Conn& conn,
                                             const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_LISTING_INTERNAL_H_
