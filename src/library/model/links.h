// Which paths a library may name and follow: local paths inside an item
// folder, linked absolute paths, walks free of symbolic links, and the
// entries of a library folder that may never be symbolic links.
//
// The package's own helpers of the same subject are in links_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_LINKS_H_
#define LUMBRA_LIBRARY_MODEL_LINKS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::library {

struct Item;

// A name of the library folder that was a symbolic link when the library was
// opened, and the name it was moved aside to.
struct MovedLink {
  std::string From;
  std::string To;

  bool operator==(const MovedLink&) const = default;
};

// The largest position in a stack.
inline constexpr int64_t kMaxStackPos = 500;

struct Version;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_LINKS_H_
