// The desktop's thumbnailer entries (freedesktop.org ".thumbnailer" files):
// where they are, which one covers a MIME type, and the command line of one.
#ifndef LUMBRA_PLATFORM_THUMBNAILER_TABLE_H_
#define LUMBRA_PLATFORM_THUMBNAILER_TABLE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::platform::internal {

// One entry, read from the group "Thumbnailer Entry" of its file.
struct ThumbnailerEntry {
  std::string name;  // the file's name, "foo.thumbnailer"
  std::string exec;  // the command line, with its %-codes
  std::vector<std::string> mime_types;
};

// The folders searched, first to last: $XDG_DATA_HOME/thumbnailers (default
// ~/.local/share/thumbnailers), then "thumbnailers" in each folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share). Relative paths in
// either variable are not valid and are passed over.
std::vector<std::string> ThumbnailerFolders();

// The entries of the folders, in search order: each folder's ".thumbnailer"
// files sorted by name. A file name seen in an earlier folder hides the later
// ones; files without an Exec line or MIME types, or whose TryExec program is
// not there, are left out.
std::vector<ThumbnailerEntry> ReadThumbnailers(
    const std::vector<std::string>& folders);

// The entries of ThumbnailerFolders(), read once for each set of folders the
// environment names and kept for the process.
std::shared_ptr<const std::vector<ThumbnailerEntry>> Thumbnailers();

// The first entry listing the MIME type (compared without case), or nullptr.
const ThumbnailerEntry* FindThumbnailer(
    const std::vector<ThumbnailerEntry>& entries, std::string_view mime_type);

// What the %-codes of an Exec line stand for.
struct ExecValues {
  std::string input_path;  // %i
  std::string input_uri;   // %u
  std::string output;      // %o
  int size = 0;            // %s
};

// The argument vector of an Exec line: split into words as a shell would
// (quotes and backslashes), then %i, %u, %o, %s and %% expanded inside each
// word, so that a value with spaces stays one argument; other codes are
// dropped. Error: "bad Exec line: <reason>".
core::Result<std::vector<std::string>> ExpandExec(std::string_view exec,
                                                  const ExecValues& values);

}  // namespace lumbra::platform::internal

#endif  // LUMBRA_PLATFORM_THUMBNAILER_TABLE_H_
