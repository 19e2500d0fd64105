// The rule for where an archive entry may land.
#ifndef LUMBRA_ZIPUTIL_ENTRY_PATH_H_
#define LUMBRA_ZIPUTIL_ENTRY_PATH_H_

#include <string_view>

namespace lumbra::ziputil {

// True when an entry's relative path stays inside the folder it is unpacked
// into: not empty, not absolute, without "\" or NUL, and not leading above
// the folder once "." and ".." are resolved ("a/../b" stays, "a/../../b"
// does not).
bool StaysInside(std::string_view path);

}  // namespace lumbra::ziputil

#endif  // LUMBRA_ZIPUTIL_ENTRY_PATH_H_
