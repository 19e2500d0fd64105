// The cached listings of an open library: all tags with their counts, all
// folders with their counts and the five counts of the views. Each is read
// again only when the listing generation, which database triggers move on
// every write that could change them, has moved since it was read.
#ifndef LUMBRA_LIBRARY_CATALOGUE_LISTING_H_
#define LUMBRA_LIBRARY_CATALOGUE_LISTING_H_

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "library/catalogue/folders.h"
#include "library/library.h"

namespace lumbra::library {

// One tags row, the record of tags.json, with the fields the listing fills.
struct Tag {
  std::string ID;
  std::string Name;  // cleaned, at most 255 characters
  std::string Pinyin;
  std::string GlossEN;
  std::string Color;
  bool Starred = false;
  std::string GroupID;  // empty for none
  core::Time CreatedAt{};
  core::Time UpdatedAt{};
  // Filled by the listing only: items holding it accepted, out of the Trash
  // and not archived.
  int64_t Count = 0;
  // No item holds it accepted, and some item holds it otherwise or it is a
  // suggestion-made tag.
  bool OnlySuggested = false;
  // Some item holds it, and every link is a non-accepted one from "meta".
  bool FileInfoOnly = false;
  // It is listed in suggestion_tags.
  bool Suggestion = false;

  bool operator==(const Tag&) const = default;
};

// The counts of the library's views.
struct Counts {
  int64_t All = 0;            // not in the Trash, not archived
  int64_t Uncategorized = 0;  // the same, in no folder
  int64_t Untagged = 0;       // the same, without an accepted tag
  int64_t Trash = 0;          // in the Trash
  int64_t Archived = 0;       // archived, not in the Trash

  bool operator==(const Counts&) const = default;
};

// The current number of the listing generation, read through rd. Failures:
// "listing generation"; a missing row is "listing generation: no row: %w"
// (core::ErrNotFound).
core::Result<int64_t> listingGen(const Library& lib, const core::Context& ctx);

// A value read at a listing generation and kept until the generation moves.
template <typename T>
class cached {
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

// The caches of one open library (Library::listingCache).
struct listings {
  cached<std::vector<Tag>> tags;
  cached<std::vector<Folder>> folders;
  cached<Counts> counts;
};

// All tags with their derived fields, by name ignoring case, then id; a new
// list each call.
core::Result<std::vector<Tag>> Tags(const Library& lib,
                                    const core::Context& ctx);
// All folders reachable from the top level with their counts, in tree order
// (parents before children, siblings by position, then id); a new list.
core::Result<std::vector<Folder>> Folders(const Library& lib,
                                          const core::Context& ctx);
// The counts of the views.
core::Result<Counts> ViewCounts(const Library& lib, const core::Context& ctx);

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

#endif  // LUMBRA_LIBRARY_CATALOGUE_LISTING_H_
