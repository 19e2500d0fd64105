#include "app/stand_ins.h"

#include <cstdio>

#include "core/log.h"

namespace lumbra::app {

int RunCLI(std::string_view, const std::vector<std::string>&) {
  std::fputs("lumbra: the command line is not available in this build\n",
             stderr);
  return 1;
}

int RunMCP(std::string_view) {
  std::fputs("lumbra: the MCP bridge is not available in this build\n", stderr);
  return 1;
}

void ShowFatal(const core::Error& err) {
  core::Log(core::kError, err.Message());
}

}  // namespace lumbra::app
