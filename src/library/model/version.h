// One stored file of an item: the item's own file or one of its versions,
// as item.json lists them.
#ifndef LUMBRA_LIBRARY_MODEL_VERSION_H_
#define LUMBRA_LIBRARY_MODEL_VERSION_H_

#include <cstdint>
#include <string>

#include "core/timeutil.h"

namespace lumbra::library {

// One file of the item ("versions" entry).
struct Version {
  std::string ID;          // "id"
  int64_t N = 0;           // "n": the version number
  std::string Label;       // "label", left out when empty
  std::string Storage;     // "storage": managed or linked
  std::string RelPath;     // "relPath", left out when empty
  std::string AbsPath;     // "absPath", left out when empty
  std::string FileName;    // "fileName"
  std::string Ext;         // "ext"
  std::string MIME;        // "mime", left out when empty
  int64_t Size = 0;        // "size"
  std::string Hash;        // "hash", left out when empty
  int64_t Width = 0;       // "width", left out when 0
  int64_t Height = 0;      // "height", left out when 0
  double Duration = 0;     // "duration", left out when 0
  std::string Plugin;      // "plugin", left out when empty
  std::string Params;      // "params": the tool's parameters as JSON text,
                           // left out when empty ("" or an empty value)
  core::Time CreatedAt{};  // "createdAt"
  bool Kept = false;       // "kept", left out when false
  bool Primary = false;    // not written: the version is the item's file

  bool operator==(const Version&) const = default;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_VERSION_H_
