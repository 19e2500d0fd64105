// What every built-in tool needs of its output files: the base of their
// names, and whether one came out smaller than its input.
#ifndef LUMBRA_PLUGINS_BUILTIN_IMAGEKIT_NAMES_H_
#define LUMBRA_PLUGINS_BUILTIN_IMAGEKIT_NAMES_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "library/model/item.h"
#include "plugins/api/plugin.h"

namespace lumbra::plugins::builtin::imagekit {

// The base of output file names for an item: its name trimmed of
// surrounding white space, with "/", ":" and control characters replaced by
// "-", "image" when that leaves "", "." or "..", cut to 80 characters.
std::string Stem(const library::Item& item);

// Whether the file at output is smaller than the input item's stored Size;
// the error of reading the file's status otherwise.
core::Result<bool> Smaller(std::string_view output, const api::Input& input);

}  // namespace lumbra::plugins::builtin::imagekit

#endif  // LUMBRA_PLUGINS_BUILTIN_IMAGEKIT_NAMES_H_
