// The sidecars still to be written, kept in the library database so that
// they are written after a restart as well as by later changes: those whose
// last write failed, and those a change or an ingest is about to write,
// recorded before the write so that a kill in between leaves a trace.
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
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The set of sidecars still to be written, in memory and in the table
// unsynced_sidecars of the library database. Not safe for concurrent use:
// the library's mutex guards it.
//
// The table holds two kinds of key: those whose write failed (also held in
// memory and retried by later changes) and intents, recorded before a write
// that may be cut short (only in the table while their writer runs). Load
// takes every key of the table into memory: after a restart, an intent
// left behind is a write that never finished.
class UnsyncSet {
 public:
  // Binds the set to the writer connection, creates the table when missing
  // and loads the keys remembered there.
  core::Result<void> load(const core::Context& ctx, store::sqlitedb::Conn& db);

  // Records the intents inside the caller's transaction.
  core::Result<void> pendOn(store::sqlitedb::Tx& tx,
                            const std::vector<std::string>& keys);
  // Records the intents in a transaction of their own.
  core::Result<void> pend(const core::Context& ctx,
                          const std::vector<std::string>& keys);
  // Drops intents whose write will not happen; a key whose write failed
  // earlier is kept.
  void unpend(const core::Context& ctx, const std::vector<std::string>& keys);

  // The outcome of one sidecar write.
  struct Outcome {
    std::string key;
    core::Result<void> result;
  };
  // Records the outcomes of sidecar writes in one transaction: a failure
  // other than core::ErrInvalidRequest remembers the key; a success, or an
  // invalid request (a sidecar that can never be written), forgets it.
  void record(const core::Context& ctx, const std::vector<Outcome>& outcomes);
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
  store::sqlitedb::Conn* db_ = nullptr;
  std::set<std::string> keys_;
  std::string cursor_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UNSYNC_H_
