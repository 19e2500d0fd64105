// The program's entry: chooses between the desktop application, the command
// line and the MCP bridge over standard input and output, and starts the
// application as the one instance, with its crash log and data folder.
#include <string>
#include <vector>

#include "app/instance.h"
#include "app/main_loop.h"
#include "app/mode.h"
#include "app/process.h"
#include "app/run.h"
#include "app/stand_ins.h"
#include "app/version.h"
#include "core/format.h"
#include "core/log.h"
#include "crashlog/crashlog.h"
#include "datadir/folders.h"
#include "datadir/resolve.h"
#include "i18n/resources.h"

namespace {

using namespace lumbra;

// A folder the program cannot do without is unknown: logged, a failure.
int NoFolder(const core::Error& err) {
  core::Log(core::kError, core::Sprintf("start-up: %v", err));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  app::TakeMallocLargeCache();
  app::NameAndLanguage();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  app::Choice choice =
      app::commandLine(argc > 0 ? argv[0] : "", std::move(args));

  const auto user_data = datadir::HomeFolder();
  if (!user_data) return NoFolder(user_data.error());
  switch (choice.mode) {
    case app::Mode::kMCP:
      return app::RunMCP(*user_data);
    case app::Mode::kCommandLine:
      return app::RunCLI(*user_data, choice.args);
    case app::Mode::kApplication:
      break;
  }

  // A second start gives way (having handed its arguments to the first when
  // a session bus joins them).
  app::Instance instance;
  if (!instance.Claim(argc, argv, app::InstanceLockPath(*user_data))) return 0;

  const auto logs = datadir::LogsFolder();
  if (!logs) return NoFolder(logs.error());
  crashlog::StartResult crash = crashlog::Start(*logs, app::Version());
  if (crash.error) {
    core::Log(core::kError, core::Sprintf("crash log: %v", *crash.error));
  }
  if (!crash.warning.empty()) {
    // Logged once the log reaches the logs folder.
    app::Framework().OnReady([warning = std::move(crash.warning)] {
      core::Log(core::kWarning, warning);
    });
  }

  const auto data = datadir::Resolve(*user_data);
  if (!data) {
    app::ShowFatal(data.error());
    return 1;
  }
  return app::Run(*user_data, *data, i18n::ResourcesDir(), *logs);
}
