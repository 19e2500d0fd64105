// The kind and MIME type of a file: its extension decides when the library
// knows it, its first bytes otherwise.
#ifndef LUMBRA_LIBRARY_MODEL_KINDS_H_
#define LUMBRA_LIBRARY_MODEL_KINDS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::library {

class mimeTable;

// The kind of an item: one of the values below.
using Kind = std::string;
inline constexpr std::string_view kKindImage = "image";
inline constexpr std::string_view kKindVideo = "video";
inline constexpr std::string_view kKindAudio = "audio";
inline constexpr std::string_view kKindPDF = "pdf";
inline constexpr std::string_view kKindOffice = "office";
inline constexpr std::string_view kKindText = "text";
inline constexpr std::string_view kKindWeb = "web";
inline constexpr std::string_view kKindFont = "font";
inline constexpr std::string_view kKindColor = "color";
inline constexpr std::string_view kKindOther = "other";

// The most bytes of a file that detection reads.
inline constexpr size_t kSniffBytes = 512;

// A kind with a MIME type; either may be empty where a function says so.
struct Detection {
  library::Kind Kind;
  std::string MIME;

  bool operator==(const Detection&) const = default;
};

// The kind of a lower-case extension (without the dot) in the library's
// extension table; nothing when the table does not list it.
std::optional<Kind> kindOfExt(std::string_view ext);

// The kind of a file name or path by its extension (the text after the last
// "." of the last path element, in any letter case); "other" when it has
// none or the table does not know it. No file is read.
Kind KindOfExt(std::string_view name);

// The lower-case extension of the last element of path, without the dot;
// "" when that element has no dot.
std::string extOf(std::string_view path);

// The kind that the switched-on format extensions give an extension the
// table does not know; nothing when none handles it.
using ExtKindHook = std::function<std::optional<Kind>(std::string_view ext)>;

// Sets the hook that detection asks for extensions the table does not know;
// an empty function removes it. Safe to call while detection runs.
void SetExtKindHook(ExtKindHook hook);

// The kind and MIME type of the file at path, from its extension and its
// first 512 bytes (read once; a file that cannot be read gives no bytes).
// The kind is never empty; the MIME type may be.
Detection Detect(std::string_view path);

// The decision of Detect for a lower-case extension and the first bytes,
// without touching the disk, with the system's MIME types.
Detection detect(std::string_view ext, std::string_view head);

// The same with the given MIME types in place of the system's.
Detection detectWith(const mimeTable& types, std::string_view ext,
                     std::string_view head);

// What the content alone says: the kind is empty when the bytes are nothing
// the library knows (the MIME type may still say what they are); both are
// empty for no bytes.
Detection sniffHead(std::string_view head);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_KINDS_H_
