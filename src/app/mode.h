// The choice, at the program's start, between the application, the command
// line and the MCP bridge.
#ifndef LUMBRA_APP_MODE_H_
#define LUMBRA_APP_MODE_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumbra::app {

enum class Mode {
  kApplication,  // the desktop application
  kCommandLine,  // the command line `lumbra`
  kMCP,          // the MCP bridge on standard input and output
};

// The mode of a start and the user's arguments (the process's arguments
// without the program's path).
struct Choice {
  Mode mode = Mode::kApplication;
  std::vector<std::string> args;
};

// The mode for a program started by the path `program` (argv[0]) with the
// user's arguments `args`, by the first rule that applies:
//   1. the program's base name is exactly "lumbra": the command line, with
//      any arguments or none;
//   2. no arguments: the application;
//   3. the one argument "mcp": the command line;
//   4. the command line exactly when IsCommand accepts the first argument,
//      else the application.
// A command line whose arguments are exactly "mcp" is the MCP bridge.
Choice commandLine(std::string_view program, std::vector<std::string> args);

}  // namespace lumbra::app

#endif  // LUMBRA_APP_MODE_H_
