// Path and name rules shared by every package.
#ifndef LUMBRA_CORE_PATHS_H_
#define LUMBRA_CORE_PATHS_H_

#include <string>
#include <string_view>
#include <utility>

namespace lumbra::core {

// True when name is one plain path element: not empty, not "." or "..",
// without "/", "\" or NUL.
bool OneName(std::string_view name);

// True when path lies strictly inside folder (by text; nothing is resolved).
bool Within(std::string_view folder, std::string_view path);
// True when path is folder or lies inside it.
bool WithinOrSame(std::string_view folder, std::string_view path);
// path relative to folder with true when inside; "" with true when the same;
// "" with false otherwise.
std::pair<std::string, bool> Rel(std::string_view folder, std::string_view path);

// The lexically cleaned path: "." and ".." resolved, repeated "/" folded.
std::string CleanPath(std::string_view path);

// The last element, trailing "/" dropped: "a/b/" -> "b", "/" -> "/", "" -> ".".
std::string Base(std::string_view path);
// All but the last element, cleaned: "a/b/" -> "a/b", "a" -> ".", "/a" -> "/".
std::string Dir(std::string_view path);
// dir + "/" + name cleaned; an empty one is left out: ("", "") -> "".
std::string Join(std::string_view dir, std::string_view name);

// True when lstat finds path: a link counts, even one that leads nowhere.
bool Exists(std::string_view path);
// True when stat finds path: a link counts only when what it leads to exists.
bool ExistsFollowingLinks(std::string_view path);

// A name fit for a file: trimmed, "/", "\", ":" and control characters
// replaced by `replacement`, leading dots removed, cut to `max_chars` code
// points when max_chars > 0; `fallback` when nothing is left.
std::string SafeFileName(std::string_view name, char replacement,
                         std::string_view fallback, int max_chars);

// The first free name for path: path itself, else "stem 2.ext", "stem 3.ext".
std::string FreeName(std::string_view path);
// The same with the extension given.
std::string FreeNameExt(std::string_view path, std::string_view ext);

// True for "#" followed by exactly six hexadecimal digits.
bool IsHexColor(std::string_view text);

// The host (with its port) of a link without a leading "www."; "" when the
// text is no link with a host.
std::string LinkHost(std::string_view link);

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_PATHS_H_
