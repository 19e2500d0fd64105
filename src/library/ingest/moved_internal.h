// The search for a linked file that moved: where to look (the file's own
// folder, then the folder above it unless that is too broad to walk), the
// listings of those folders by file size, shared for a few seconds by every
// search, and the widening wait between searches for an item that stays
// missing. The search memory lives in this process only, one per library
// folder, and is never written anywhere.
#ifndef LUMBRA_LIBRARY_INGEST_MOVED_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_MOVED_INTERNAL_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/timeutil.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The wait after the first search that found nothing; each further one
// doubles it, up to the longest.
inline constexpr std::chrono::milliseconds kFirstLookWait =
    std::chrono::minutes(30);
inline constexpr std::chrono::milliseconds kLongestLookWait =
    std::chrono::hours(6);
// How long a folder's listing serves further searches.
inline constexpr std::chrono::milliseconds kListingLife =
    std::chrono::seconds(10);
// The most files one walk counts; past them it adds none.
inline constexpr int kListingFiles = 5000;
// How deep the file's own folder and the folder above it are walked.
inline constexpr int kOwnFolderDepth = 1;
inline constexpr int kParentFolderDepth = 2;

// The regular files under a folder by size in bytes, each bucket in the
// order of the walk.
using SizeBuckets = std::map<int64_t, std::vector<std::string>>;

// Walks root in lexical order without following symbolic links and gives
// its regular files by size. Folders whose name begins with "." are not
// entered, nor those whose path below root holds `depth` or more "/" (depth
// 1: root and its direct subfolders). Once kListingFiles entries that are
// not folders were counted no further file is added; an entry that cannot
// be examined ends its folder; a folder that cannot be read is passed over.
SizeBuckets listFiles(const std::string& root, int depth);

// True for a folder too broad to walk when looking for a moved file: the
// root of the file system, the user's home folder, "/Volumes" and the
// folders directly in it, "/mnt", "/media" and "/run/media" and the folders
// one and two levels below them, the temporary folder $TMPDIR names, "/tmp"
// and "/private/tmp". The folder is cleaned first.
bool broad(std::string_view folder);

// The search memory of one library.
class MoveLooks {
 public:
  // True when a search for the item may run at now: none failed yet, or its
  // wait is over.
  bool due(std::string_view id, core::Time now);
  // Records a search for the item that found nothing at now: the next may
  // run kFirstLookWait later the first time, then twice the last wait, at
  // most kLongestLookWait.
  void missed(std::string_view id, core::Time now);
  // Forgets the item's failed searches.
  void forget(std::string_view id);

  // The files under root to depth by size: a listing taken at or after
  // since when one is kept (listings kListingLife old at now are dropped
  // first), else a new walk (listFiles), kept with the time `clock` gives
  // once it ended. No lock is held during a walk; two searches may walk at
  // once, and the later keeps its listing.
  std::shared_ptr<const SizeBuckets> listing(
      const std::string& root, int depth, core::Time since, core::Time now,
      const std::function<core::Time()>& clock);

 private:
  struct LookNext {
    core::Time at{};
    std::chrono::milliseconds wait{};
  };
  struct DirList {
    core::Time at{};
    std::shared_ptr<const SizeBuckets> by_size;
  };

  // Guards next_ and dirs_; never held during a walk.
  std::mutex mu_;
  std::map<std::string, LookNext, std::less<>> next_;
  std::map<std::pair<std::string, int>, DirList> dirs_;
};

// The search memory of the library folder, made on first use. A few
// libraries' memories are kept; the one used longest ago is dropped first.
std::shared_ptr<MoveLooks> moveLooksOf(const Library& lib);

// Where the linked item's file went, or "". An item without a fingerprint
// is never searched for. An item already marked missing is searched only
// when due, unless `moment` (when the caller saw the file go) is given.
// Listings taken after the later of moment and 10 seconds ago serve. A
// found file clears the item's waits; none lengthens them.
std::string lookFor(Library& lib, core::Time moment, const Item& item);

// The search itself, without the waits: the file's own folder to depth 1,
// then, unless its parent is the same folder, broad or gone, the parent to
// depth 2. In each, the first file of the item's size, other than its old
// path and outside the library folder, whose fingerprint names the same
// content and that no other linked item out of the Trash already has.
std::string findMoved(Library& lib, core::Time since, core::Time now,
                      const Item& item);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_MOVED_INTERNAL_H_
