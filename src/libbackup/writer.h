// What the library domain calls to write one backup zip of an open library
// into a folder and prune the older backups of it there, and the stand-in
// used until the zip writer exists.
#ifndef LUMBRA_LIBBACKUP_WRITER_H_
#define LUMBRA_LIBBACKUP_WRITER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::library {
class Library;
}  // namespace lumbra::library

namespace lumbra::libbackup {

struct WriteOptions {
  std::string Folder;      // where the zip goes; empty fails "no_folder"
  bool Thumbs = false;     // include the thumbnails
  bool Linked = false;     // include copies of linked files
  int64_t Keep = 0;        // backups of the library kept; 0 prunes nothing
  std::string AppVersion;  // the running program's version
  std::function<core::Time()> Now;  // the clock; empty: the system clock
  // Bytes written so far and in all; may be empty.
  std::function<void(int64_t done, int64_t total)> Progress;
};

// A finished backup.
struct Result {
  std::string Path;                    // the zip
  int64_t Size = 0;                    // its bytes; 0 when it cannot be read back
  std::vector<std::string> Pruned;     // older backups deleted
  std::optional<core::Error> PruneErr; // the deletions that failed; the backup stands
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes one backup of lib, then prunes to opts.Keep. Every failure carries
  // an Error (AsError reads it).
  virtual core::Result<Result> Write(const core::Context& ctx, library::Library& lib,
                                     const WriteOptions& opts) = 0;
};

// The writer used while no zip writer is built in: an empty folder fails
// "no_folder", anything else "unavailable".
std::shared_ptr<Writer> UnavailableWriter();

}  // namespace lumbra::libbackup

#endif  // LUMBRA_LIBBACKUP_WRITER_H_
