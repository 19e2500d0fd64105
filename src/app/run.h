// The desktop application's start, main loop and quit.
#ifndef LUMBRA_APP_RUN_H_
#define LUMBRA_APP_RUN_H_

#include <string_view>

namespace lumbra::app {

// Runs the application over the user-data folder, the data folder, the
// resources folder and the logs folder: connects the log to standard error
// and the logs folder, runs the framework's main loop (its ready steps
// first) until the quit event, then quits in order. Returns the process's
// exit code, 0 once the main loop has ended.
int Run(std::string_view user_data, std::string_view data,
        std::string_view resources, std::string_view logs);

}  // namespace lumbra::app

#endif  // LUMBRA_APP_RUN_H_
