// The words that make a start of the program a start of its command line.
#ifndef LUMBRA_APP_COMMAND_WORDS_H_
#define LUMBRA_APP_COMMAND_WORDS_H_

#include <string_view>

namespace lumbra::app {

// True when word, as the first argument, selects the command line: a command
// name of the command table ("search", "get", ... "install"), or "help",
// "--help", "-h", "version", "--version" or "-V". Words match exactly.
bool IsCommand(std::string_view word);

}  // namespace lumbra::app

#endif  // LUMBRA_APP_COMMAND_WORDS_H_
