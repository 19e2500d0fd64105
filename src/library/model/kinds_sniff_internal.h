// The content-type sniffing of the WHATWG MIME Sniffing standard: the rules
// for identifying an unknown MIME type, with scriptable types allowed.
#ifndef LUMBRA_LIBRARY_MODEL_KINDS_SNIFF_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_KINDS_SNIFF_INTERNAL_H_

#include <string_view>

namespace lumbra::library {

// The MIME type the standard's rules give for a resource whose first bytes
// are head (callers pass up to 512 bytes): HTML, XML, PDF and PostScript
// signatures, byte-order marks, pictures, sound and video, archives, then
// "text/plain" when no byte is binary, else "application/octet-stream".
// The standard's computed signatures for MP4, WebM and MP3 frames without a
// tag are left out: the kind detection decides ISO media, Matroska and MPEG
// frame headers itself before it asks here.
std::string_view sniffContent(std::string_view head);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_KINDS_SNIFF_INTERNAL_H_
