#include "app/mode.h"

#include <utility>

#include "app/command_words.h"

namespace lumbra::app {
namespace {

// The last element of a path ("" for a path ending in "/").
std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool CommandLineApplies(std::string_view program,
                        const std::vector<std::string>& args) {
  if (BaseName(program) == "lumbra") return true;
  if (args.empty()) return false;
  if (args.size() == 1 && args[0] == "mcp") return true;
  return IsCommand(args[0]);
}

}  // namespace

Choice commandLine(std::string_view program, std::vector<std::string> args) {
  Choice choice;
  if (CommandLineApplies(program, args)) {
    choice.mode =
        args.size() == 1 && args[0] == "mcp" ? Mode::kMCP : Mode::kCommandLine;
  }
  choice.args = std::move(args);
  return choice;
}

}  // namespace lumbra::app
