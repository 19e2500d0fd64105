// The sidecars whose last write failed, kept in the library database so that
// they are retried after a restart as well as by later changes.
//
// The package's own helpers of the same subject are in unsync_internal.h.
#ifndef LUMBRA_LIBRARY_UNSYNC_H_
#define LUMBRA_LIBRARY_UNSYNC_H_

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

#include "library/model/sidecars.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The set of sidecars still to be written, in memory and in the table
// unsynced_sidecars of the library database. Not safe for concurrent use:
// the library's mutex guards it.
class UnsyncSet {
 public:
  // Binds the set to the writer connection, creates the table when missing
  // and loads the keys remembered there.
  core::Result<void> load(const core::Context& ctx, store::sqlitedb::Conn& db);

  // Records the outcome of a sidecar write: a failure other than
  // core::ErrInvalidRequest remembers the key; a success, or an invalid
  // request (a sidecar that can never be written), forgets it.
  void note(const core::Context& ctx, const std::string& key,
            const core::Result<void>& result);
  // Forgets the key.
  void forget(const core::Context& ctx, const std::string& key);

  // The number of keys remembered.
  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  bool contains(const std::string& key) const { return keys_.contains(key); }

  // Up to max keys not in skip, going round the set from after the last key
  // handed out, so that a long run of failing keys never starves the rest.
  std::vector<std::string> next(size_t max, const std::set<std::string>& skip);

 private:
  void remember(const core::Context& ctx, const std::string& key);

  store::sqlitedb::Conn* db_ = nullptr;
  std::set<std::string> keys_;
  std::string cursor_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UNSYNC_H_
