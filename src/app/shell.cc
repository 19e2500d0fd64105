// The log wiring of the main window's shell.
#include <string>

#include "app/app_internal.h"
#include "logs/general_log.h"
#include "logs/ring.h"

namespace lumbra::app {

App::~App() {
  if (ring_) logs::UseForGeneralLog(nullptr);
}

void App::connectShell(std::string_view logs) {
  if (logs.empty()) return;
  if (ring_) ring_->Close();
  ring_ = logs::New({.Dir = std::string(logs)});
  logs::UseForGeneralLog(ring_);
}

void App::closeShell() {
  if (ring_) ring_->Close();
}

}  // namespace lumbra::app
