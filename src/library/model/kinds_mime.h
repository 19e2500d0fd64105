// The MIME types this system gives to file extensions: a few built into the
// program, then the shared MIME database of the desktop (the "globs2" files
// of shared-mime-info) or, without one, /etc/mime.types.
#ifndef LUMBRA_LIBRARY_MODEL_KINDS_MIME_H_
#define LUMBRA_LIBRARY_MODEL_KINDS_MIME_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumbra::library {

// A lookup from a lower-case extension (without the dot) to a MIME type. An
// extension keeps the first type it was given.
class MimeTable {
 public:
  // The program's own entries only.
  static MimeTable Builtin();
  // The table of this system, built once on first use: the program's own
  // entries, then the globs2 files of $XDG_DATA_HOME/mime and of each folder
  // of $XDG_DATA_DIRS (in that order), or /etc/mime.types when there is no
  // globs2 file at all.
  static const MimeTable& System();

  // Adds the "*.ext" patterns of a shared-mime-info globs2 text
  // ("weight:type:pattern[:flags]" lines, heaviest first). Patterns with
  // wildcards beyond the leading "*" are skipped, and so are case-sensitive
  // ones that a lower-case extension could never match.
  void addGlobs(std::string_view text);
  // Adds the lines "type ext ext ..." of a mime.types text.
  void addTypes(std::string_view text);
  // Adds one entry unless the extension has a type already.
  void add(std::string_view ext, std::string_view type);

  // The MIME type of the extension as stored (parameters included); "" when
  // the table has none.
  std::string lookup(std::string_view ext) const;

 private:
  std::unordered_map<std::string, std::string> types_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_KINDS_MIME_H_
