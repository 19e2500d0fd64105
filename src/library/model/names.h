// The one rule by which every name given to something in a library (the
// library, items, folders, tags, tag groups, smart folders, saved filters,
// boards) is cleaned before it is stored.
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

// True when CleanName would return the name unchanged; it accepts no name
// that cleaning would change, and lets clean names skip the character walk.
bool plainName(std::string_view name, int limit);

// CleanName of the name; when the cleaned name differs and reached the limit,
// logs "library: <noun> name of <bytes> bytes cut to <limit> characters".
// The noun ("library", "folder", "item" ...) is also the word of that line.
std::string cleanName(std::string_view noun, std::string_view name, int limit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_NAMES_H_
