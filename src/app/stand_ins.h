// The modes and windows that later parts of the program provide, standing in
// until they do.
#ifndef LUMBRA_APP_STAND_INS_H_
#define LUMBRA_APP_STAND_INS_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace lumbra::app {

// The command line, given the user-data folder and the user's arguments;
// returns the exit code. Not in this build: says so on standard error and
// returns 1.
int RunCLI(std::string_view user_data, const std::vector<std::string>& args);

// The MCP bridge on standard input and output, given the user-data folder;
// returns the exit code. Not in this build: says so and returns 1.
int RunMCP(std::string_view user_data);

// Shows an error that keeps the application from starting. Without a window
// it goes to the general log (standard error at start-up); the caller then
// ends the process with a failure.
void ShowFatal(const core::Error& err);

}  // namespace lumbra::app

#endif  // LUMBRA_APP_STAND_INS_H_
