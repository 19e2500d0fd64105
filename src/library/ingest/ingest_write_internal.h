// The database step of an ingest: under the library's lock, the second
// duplicate check, the Live Photo partner, and the one transaction that
// writes the new item's row, folders, tags and keyword row.
#ifndef LUMBRA_LIBRARY_INGEST_INGEST_WRITE_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_INGEST_WRITE_INTERNAL_H_

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "library/catalogue/tag_maker.h"
#include "library/ingest/live_internal.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;
struct IngestOptions;

// What the write is given: the prepared item and where its file is.
struct IngestInput {
  Item item;           // id, kind, names, storage, paths, hash, times, LiveID
  LiveInfo live;       // the file's Live Photo half and duration
  std::string source;  // the absolute source path
  std::string base;    // its base name
  std::string copy;    // managed: the copy in the new item folder
};

// What the write hands back; at most one of existing, paired and inserted.
struct IngestOutput {
  std::optional<Item> existing;  // an item with this content was there
  std::optional<Item> paired;    // the still this motion file joined
  bool inserted = false;         // the new item's row was committed
  bool made = false;             // tags were made (and committed)
  std::function<void()> after;   // the joined motion item's clean-up
  // Puts the joined motion file back, for a change whose final commit
  // failed after the write.
  std::function<void()> undo;
};

// The batch's counterpart of IngestOutput, one entry per item.
struct BatchOutput {
  std::vector<std::optional<Item>> existing;  // the content was there
  // An item of the same batch with the same content: its index.
  std::map<size_t, size_t> twin_of;
  std::vector<bool> inserted;  // the row was committed
  bool made = false;           // tags were made (and committed)
};

// Writes the rows of a batch of new items (no Live Photo halves) through
// one change (changeItems | changeBatch) and one transaction: each item is
// checked against the library and the batch for its content first.
core::Result<void> ingestBatchWrite(Library& lib, const core::Context& ctx,
                                    const IngestOptions& opts,
                                    const std::vector<const Item*>& items,
                                    BatchOutput& out);

// The statements of one new item inside the ingest's transaction: its row,
// its folders, its tags and its keyword row.
core::Result<void> insertRows(store::sqlitedb::Tx& tx,
                              const IngestOptions& opts, const Item& item,
                              const std::vector<NamedTag>& tags);

// Runs the write through the library's change (changeItems); the new
// item's (or the still's) sidecar is written and announced by it. The
// change's error is returned; `out` tells what was written.
core::Result<void> ingestWrite(Library& lib, const core::Context& ctx,
                               const IngestOptions& opts, const IngestInput& in,
                               IngestOutput& out);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_INGEST_WRITE_INTERNAL_H_
