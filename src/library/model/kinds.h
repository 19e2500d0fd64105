// The kind and MIME type of a file: its extension decides when the library
// knows it, its first bytes otherwise.
//
// The package's own helpers of the same subject are in kinds_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_KINDS_H_
#define LUMBRA_LIBRARY_MODEL_KINDS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumbra::library {

class MimeTable;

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

// The kind of a file name or path by its extension (the text after the last
// "." of the last path element, in any letter case); "other" when it has
// none or the table does not know it. No file is read.
Kind KindOfExt(std::string_view name);

// The kind that the switched-on format extensions give an extension the
// table does not know; nothing when none handles it.
using ExtKindHook = std::function<std::optional<Kind>(std::string_view ext)>;

// Sets the hook that detection asks for extensions the table does not know;
// an empty function removes it. Safe to call while detection runs.
void SetExtKindHook(ExtKindHook hook);

// The kind the hook gives an extension (without its dot, any letter case);
// nothing without a hook or when it does not know the extension.
std::optional<Kind> HookKindOfExt(std::string_view ext);

// The kind and MIME type of the file at path, from its extension and its
// first 512 bytes (read once; a file that cannot be read gives no bytes).
// The kind is never empty; the MIME type may be.
Detection Detect(std::string_view path);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_KINDS_H_
