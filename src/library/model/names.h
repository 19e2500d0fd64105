// The one rule by which every name given to something in a library (the
// library, items, folders, tags, tag groups, smart folders, saved filters,
// boards) is cleaned before it is stored.
//
// The package's own helpers of the same subject are in names_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_NAMES_H_
#define LUMBRA_LIBRARY_MODEL_NAMES_H_

#include <string>
#include <string_view>

namespace lumbra::library {

// The longest name, in characters, of a library, folder, tag, tag group,
// smart folder, saved filter or board.
inline constexpr int kNameLimit = 255;
// The longest item name, in characters.
inline constexpr int kItemNameLimit = 1000;

// The name cleaned: line feed, tab, carriage return, U+2028 and U+2029 become
// a space; U+FFFD (and so every invalid UTF-8 byte) and the control
// characters U+0000-U+001F and U+007F-U+009F are dropped; white space at the
// start is skipped; at most `limit` characters are kept and white space at
// the end is trimmed. The result may be empty.
std::string CleanName(std::string_view name, int limit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_NAMES_H_
