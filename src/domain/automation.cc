// The background automation: one cancellable context, started once when the
// application is ready, whose tasks run on threads of their own until it is
// cancelled; StopAutomation cancels it and joins them.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/log.h"
#include "domain/library.h"

namespace lumbra::domain {

void Library::StartAutomation() {
  {
    std::lock_guard lock(auto_mu_);
    if (stop_auto_ || closed_) return;
    auto [child, cancel] = core::WithCancel(core::Context::Background());
    stop_auto_ = std::move(cancel);
    auto_ctx_.emplace(std::move(child));
  }
  const core::Context ctx = *auto_ctx_;
  startTask("link tools", [this](const core::Context& c) { keepLinkToolsFresh(c); });
  startTask("maintenance", [this](const core::Context& c) { maintainLibraries(c); });
  startTask("backups", [this](const core::Context& c) { scheduleBackups(c); });
  startTask("ai tick", [this](const core::Context& c) { tickAI(c); });
  startTask("disk watch", [this](const core::Context& c) { watchDisk(c); });
  startTask("ghostscript", [this](const core::Context& c) { watchGhostscript(c); });
  startLookMatch(ctx);
  startLinkWatch(ctx);
}

void Library::startTask(std::string_view name,
                        std::function<void(const core::Context&)> fn) {
  std::lock_guard lock(auto_mu_);
  if (!stop_auto_) return;
  auto_tasks_.emplace_back([ctx = *auto_ctx_, name = std::string(name),
                            fn = std::move(fn)] {
    core::RunLogPanic(name, [&] { fn(ctx); });
  });
}

void Library::StopAutomation() {
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(auto_mu_);
    if (!stop_auto_) return;
    stop_auto_();
    tasks.swap(auto_tasks_);
  }
  for (auto& t : tasks) {
    if (t.joinable()) t.join();
  }
}

}  // namespace lumbra::domain
