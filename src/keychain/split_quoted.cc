#include "keychain/split_quoted.h"

namespace lumbra::keychain {

std::vector<std::string> splitQuoted(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool begun = false;  // a word has begun, perhaps an empty quoted one
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      begun = true;
    } else if (c == ' ' && !quoted) {
      if (begun) words.push_back(std::move(word));
      word.clear();
      begun = false;
    } else {
      word.push_back(c);
      begun = true;
    }
  }
  if (begun) words.push_back(std::move(word));
  return words;
}

}  // namespace lumbra::keychain
