// Recognising the encoding of a plain-text document and decoding it.
#ifndef LUMBRA_TEXTFILE_DECODE_H_
#define LUMBRA_TEXTFILE_DECODE_H_

#include <string>
#include <string_view>
#include <utility>

#include "textfile/encoding.h"

namespace lumbra::textfile {

// The bytes as UTF-8 text with the encoding they were read in; every input
// gives some text. A UTF-8 byte-order mark, or a UTF-16 one (little- or
// big-endian), decides the encoding. Otherwise bytes without NUL are UTF-8
// when valid, else GB18030 when they decode as that; what is neither, and
// anything with a NUL byte, is "binary": read as UTF-8 with each invalid byte
// replaced by U+FFFD. `cut` says the bytes may end inside a character; that
// partial character is then dropped instead of decoded.
std::pair<std::string, Encoding> Decode(std::string_view bytes, bool cut);

}  // namespace lumbra::textfile

#endif  // LUMBRA_TEXTFILE_DECODE_H_
