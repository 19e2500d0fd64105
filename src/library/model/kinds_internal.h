// The library package's own helpers beside kinds.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_KINDS_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_KINDS_INTERNAL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "library/model/kinds.h"

namespace lumbra::library {

// The kind of a lower-case extension (without the dot) in the library's
// extension table; nothing when the table does not list it.
std::optional<Kind> kindInTable(std::string_view ext);

// The lower-case extension of the last element of path, without the dot;
// "" when that element has no dot.
std::string extOf(std::string_view path);

// The decision of Detect for a lower-case extension and the first bytes,
// without touching the disk, with the system's MIME types.
Detection detectFrom(std::string_view ext, std::string_view head);

// The same with the given MIME types in place of the system's.
Detection detectWith(const MimeTable& types, std::string_view ext,
                     std::string_view head);

// What the content alone says: the kind is empty when the bytes are nothing
// the library knows (the MIME type may still say what they are); both are
// empty for no bytes.
Detection sniffHead(std::string_view head);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_KINDS_INTERNAL_H_
