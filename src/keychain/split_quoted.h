// The words of a command line as the keychain tool reads its standard input.
#ifndef LUMBRA_KEYCHAIN_SPLIT_QUOTED_H_
#define LUMBRA_KEYCHAIN_SPLIT_QUOTED_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumbra::keychain {

// The words of text: spaces outside double quotes separate words; a double
// quote switches quoting on or off and is dropped, so "a b" is one word and
// "" an empty word; backslashes have no special meaning.
std::vector<std::string> splitQuoted(std::string_view text);

}  // namespace lumbra::keychain

#endif  // LUMBRA_KEYCHAIN_SPLIT_QUOTED_H_
