// Whole-file writes: the content goes to a hidden temporary file beside the
// target, which is renamed over the target only when all of it was written,
// so a reader or a crash sees either the old or the new file, never half.
#ifndef LUMBRA_ATOMICFILE_WRITE_H_
#define LUMBRA_ATOMICFILE_WRITE_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "atomicfile/file.h"
#include "core/error.h"
#include "core/json.h"

namespace lumbra::atomicfile {

// Writes a file's content into the open temporary file.
using WriteFunc = std::function<core::Result<void>(File&)>;
// Flushes an open file (the temporary file, then maybe its folder).
using FlushFunc = std::function<core::Result<void>(File&)>;

// How WriteFrom and Copy treat the file and its folder.
struct WriteOptions {
  // Called on the temporary file once the content is written; none skips it.
  FlushFunc flush = nullptr;
  // After the rename, flush the folder (with `flush`, or FullSync when none
  // is given) so that the rename itself survives a power cut.
  bool flush_folder = false;
  // When the target exists, its permission bits replace the given ones.
  bool keep_mode = false;
  // Create the target's folder and its parents (mode 0755) when missing.
  bool create_folder = false;
};

// Writes path whole from what `write` puts into a temporary file named
// "." + base name + "." + random number + ".tmp" in the target's folder (the
// base cut short when the name would pass 255 bytes), then
// gives it the permission bits `perm` (0644 ordinary, 0600 for secrets) and
// renames it over the target. On failure the target is untouched and no
// temporary file is left.
core::Result<void> WriteFrom(std::string_view path, mode_t perm,
                             const WriteFunc& write,
                             const WriteOptions& options);

// Writes data durably: full flush of the file and of its folder; the folder
// is created when missing.
core::Result<void> Write(std::string_view path, std::string_view data,
                         mode_t perm);

// Writes data for state that is rebuilt when lost: no flushes; the folder is
// created when missing.
core::Result<void> WriteRuntime(std::string_view path, std::string_view data,
                                mode_t perm);

// Writes value as JSON indented by two spaces with a final "\n", durably.
core::Result<void> WriteJSON(std::string_view path, const core::Json& value,
                             mode_t perm);

// The same JSON written as runtime state, without flushes.
core::Result<void> WriteRuntimeJSON(std::string_view path,
                                    const core::Json& value, mode_t perm);

// Writes the bytes of the file at source to target, the same way WriteFrom
// does; the source is opened read-only and closed afterwards.
core::Result<void> Copy(std::string_view source, std::string_view target,
                        mode_t perm, const WriteOptions& options);

// Whether name (one folder entry's name) is one that WriteFrom gives its
// temporary files: "." + a base name of at most 239 bytes + "." + a decimal
// number below 2^32 written without leading zeros + ".tmp". Such a file
// outlives its write only when the writer was killed.
bool IsTempName(std::string_view name);

// A temporary path beside path, named as WriteFrom names its temporary files
// (so IsTempName knows it), for writers that make the file themselves, such
// as a clone. Nothing is created; the writer creates it exclusively.
std::string TempPath(std::string_view path);

}  // namespace lumbra::atomicfile

#endif  // LUMBRA_ATOMICFILE_WRITE_H_
