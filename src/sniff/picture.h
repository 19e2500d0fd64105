// The type of a picture told from its first bytes, never from its name.
#ifndef LUMBRA_SNIFF_PICTURE_H_
#define LUMBRA_SNIFF_PICTURE_H_

#include <map>
#include <string_view>

namespace lumbra::sniff {

// The file extension (without dot) the program uses for each picture MIME type
// that Picture can answer.
const std::map<std::string_view, std::string_view>& Extensions();

// The MIME type of the picture whose first bytes are `head`, or "" when they
// are no known picture. Callers pass the first few kilobytes; only the bytes
// given are read. The answer is a static text.
std::string_view Picture(std::string_view head);

// For ISO media files ("ftyp" at 4): "image/heic", "image/avif" or
// "image/x-canon-cr3" by the first known brand, major brand first, else "".
std::string_view HEIF(std::string_view head);

}  // namespace lumbra::sniff

#endif  // LUMBRA_SNIFF_PICTURE_H_
