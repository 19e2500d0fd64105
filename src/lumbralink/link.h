// The check of one lumbra:// link text.
#ifndef LUMBRA_LUMBRALINK_LINK_H_
#define LUMBRA_LUMBRALINK_LINK_H_

#include <string_view>

#include "core/error.h"
#include "lumbralink/ref.h"

namespace lumbra::lumbralink {

// The Ref a single link names, or the error that says what is wrong with it:
// too long, not a lumbra:// link, an unknown kind, a path of the wrong shape,
// or an id or version id with characters outside [A-Za-z0-9._-].
core::Result<Ref> CheckLink(std::string_view link);

// True for an id or version id: 1 to 128 ASCII letters, digits, ".", "_" or
// "-", and neither "." nor "..".
bool IsID(std::string_view id);

}  // namespace lumbra::lumbralink

#endif  // LUMBRA_LUMBRALINK_LINK_H_
