// Small helpers of collecting: web links told from other text, names fit for
// files, the temporary folders of dropped files, and the content key of a
// link.
#ifndef LUMBRA_COLLECT_LINKS_H_
#define LUMBRA_COLLECT_LINKS_H_

#include <string>
#include <string_view>

namespace lumbra::collect {

// True when text, trimmed, has no space, tab or newline and is an http or
// https URL with a host.
bool IsWebLink(std::string_view text);

// The most characters of a SafeName.
inline constexpr int kSafeNameChars = 45;

// A name fit for a file, of at most 45 characters; "Untitled" (translated)
// when nothing is left.
std::string SafeName(std::string_view name);

// The name every temporary folder of dropped or uploaded files begins with.
inline constexpr std::string_view kDropPrefix = "kov-drop-";

// The temporary folder ($TMPDIR, or "/tmp").
std::string TempDir();

// Removes the folder of the file at path, with everything in it, when that
// folder's name begins "kov-drop-" and it lies directly in the temporary
// folder; otherwise does nothing.
void RemoveTemp(std::string_view path);

// The cleaned form of a link under which it is saved: trimmed, its scheme and
// host lower-cased by the URL rules, its fragment dropped. The text itself
// when it is no URL.
std::string CleanLink(std::string_view link);

// The content key of a link: "sha256:" and the hexadecimal SHA-256 of its
// cleaned form.
std::string LinkHash(std::string_view link);

}  // namespace lumbra::collect

#endif  // LUMBRA_COLLECT_LINKS_H_
