// Base64 with the standard alphabet and no padding.
#ifndef LUMBRA_BOARDS_BASE64_H_
#define LUMBRA_BOARDS_BASE64_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::boards {

// The unpadded standard base64 text of data.
std::string EncodeBase64(std::string_view data);

// The bytes of an unpadded standard base64 text. Padding, white space, any
// other character and a length that leaves one character over give
// "illegal base64 data at input byte %d".
core::Result<std::string> DecodeBase64(std::string_view text);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_BASE64_H_
