// Bytes as hexadecimal text, two digits a byte, and back: the form in which
// secrets travel to and from the Keychain tool.
#ifndef VIVARORER_CREDENTIALS_HEX_H_
#define VIVARORER_CREDENTIALS_HEX_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace vivarorer::credentials {

// The bytes of data as hexadecimal digits, lower-case unless upper is set.
std::string EncodeHex(std::string_view data, bool upper = false);

// The bytes written by the hexadecimal digits of text (either case). An odd
// number of digits fails with "odd length hex string", any other character
// with "invalid byte: U+0067 'g'" naming the first one.
lumbra::core::Result<std::string> DecodeHex(std::string_view text);

}  // namespace vivarorer::credentials

#endif  // VIVARORER_CREDENTIALS_HEX_H_
