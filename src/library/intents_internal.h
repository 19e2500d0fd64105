// Records of changes that move an item's files around a commit. Such a
// change writes its record durably (intents/<id>.json in the library
// folder) before it touches a file; the next open reads each record still
// there and asks the database whether the change committed: if not, the
// undo steps put the files back as they were; if it did, the after steps
// finish what the change does after its commit.
#ifndef LUMBRA_LIBRARY_INTENTS_INTERNAL_H_
#define LUMBRA_LIBRARY_INTENTS_INTERNAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// The folder of the records in a library folder.
inline constexpr std::string_view kIntentsDir = "intents";

// One step on files. Every step can run twice: it does nothing when its
// work is done already. Paths inside the library folder are stored
// relative to it and must lie in the folder of the record's item; a path
// outside (a linked file's) must lie beside the item's linked file.
struct FileStep {
  enum class Op {
    kRestore,    // `from` takes `to`'s name; when both name one file, the
                 // name `from` goes
    kCopyBack,   // `from`'s bytes are written over the file `to` in place,
                 // then `from` goes
    kMoveBack,   // `from` goes back to `to`, never over a file there (a free
                 // name beside it then); when `from` is not the file of
                 // inode `ino` (a copy), it is removed instead
    kRemove,     // the file `from` goes (only the file of inode `ino` when
                 // that is not 0)
    kRemoveDir,  // the folder `from` goes when it is empty
  };
  Op op = Op::kRemove;
  std::string from;
  std::string to;
  uint64_t ino = 0;
};

// What the item's row holds once the change committed: the versions row of
// `version` exists; or, when `version` is empty, the item's row has every
// value given.
struct CommitProbe {
  std::string version;
  std::optional<std::string> hash;
  std::optional<std::string> rel_path;
  std::optional<std::string> abs_path;
  std::optional<std::string> live;
};

struct Intent {
  std::string item;  // the item whose files the change touches
  CommitProbe committed;
  std::vector<FileStep> undo;   // when the change never committed
  std::vector<FileStep> after;  // when it did
};

namespace internal {

// Writes the record durably; returns its path, for DropIntent.
core::Result<std::string> RecordIntent(const Library& lib,
                                       const Intent& intent);

// The change is over (committed and finished, or undone): its record goes.
void DropIntent(const std::string& path);

// Drops the record at `path` (when not empty) as it goes out of scope.
struct DropIntentOnExit {
  std::string path;
  DropIntentOnExit() = default;
  explicit DropIntentOnExit(std::string p) : path(std::move(p)) {}
  DropIntentOnExit(const DropIntentOnExit&) = delete;
  DropIntentOnExit& operator=(const DropIntentOnExit&) = delete;
  ~DropIntentOnExit() { DropIntent(path); }
};

// At open: finishes or undoes each change whose record is still there, and
// drops the record. A record that cannot be read or whose database probe
// fails stays for the next open; one that names a path outside its item's
// folder is dropped without running. Returns the records handled.
size_t FinishIntents(Library& lib, const core::Context& ctx);

}  // namespace internal
}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INTENTS_INTERNAL_H_
