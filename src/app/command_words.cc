#include "app/command_words.h"

#include <array>

namespace lumbra::app {
namespace {

// The command table's names, in its order, then the help and version words.
constexpr std::array<std::string_view, 26> kWords = {
    "search",    "get",     "resolve", "list",    "similar", "highlights",
    "thumb",     "add",     "tag",     "move",    "archive", "unarchive",
    "highlight", "tools",   "run",     "upscale", "erase",   "call",
    "status",    "install", "help",    "--help",  "-h",      "version",
    "--version", "-V",
};

}  // namespace

bool IsCommand(std::string_view word) {
  for (std::string_view w : kWords) {
    if (w == word) return true;
  }
  return false;
}

}  // namespace lumbra::app
