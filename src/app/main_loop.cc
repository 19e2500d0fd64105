#include "app/main_loop.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "core/format.h"
#include "core/log.h"

namespace lumbra::app {
namespace {

struct SignalQuit {
  MainLoop* loop;
  const char* name;
};

}  // namespace

void guarded(std::string_view name, const std::function<void()>& fn) {
  core::RunLogPanic(name, fn);
}

MainLoop::MainLoop() : quit_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void MainLoop::OnReady(std::function<void()> step) {
  ready_.push_back(std::move(step));
}

void MainLoop::OnQuit(std::function<void()> step) {
  quit_.push_back(std::move(step));
}

// Every callback below runs on the UI thread and is a C function to GLib:
// the steps it calls run under guarded, so no exception passes GLib's frames.
void MainLoop::Run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  quitting_ = false;

  // Before anything else the loop may dispatch.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<MainLoop*>(data);
        for (const auto& step : self->ready_) guarded("ready", step);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);

  auto on_signal = [](gpointer data) -> gboolean {
    auto* s = static_cast<SignalQuit*>(data);
    s->loop->quitNow(s->name);
    return G_SOURCE_CONTINUE;
  };
  SignalQuit on_int{this, "SIGINT"}, on_term{this, "SIGTERM"};
  guint int_source = g_unix_signal_add(SIGINT, on_signal, &on_int);
  guint term_source = g_unix_signal_add(SIGTERM, on_signal, &on_term);
  guint quit_source = 0;
  if (quit_fd_.get() >= 0) {
    quit_source = g_unix_fd_add(
        quit_fd_.get(), G_IO_IN,
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
          uint64_t count;
          while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
          }
          static_cast<MainLoop*>(data)->quitNow("asked");
          return G_SOURCE_CONTINUE;
        },
        this);
  }

  g_main_loop_run(loop_);

  g_source_remove(int_source);
  g_source_remove(term_source);
  if (quit_source != 0) g_source_remove(quit_source);
  g_main_loop_unref(loop_);
  loop_ = nullptr;
}

void MainLoop::Quit() {
  const uint64_t one = 1;
  while (::write(quit_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void MainLoop::quitNow(std::string_view why) {
  if (quitting_) return;
  quitting_ = true;
  core::Log(core::kInfo, core::Sprintf("quit: %s", why));
  for (const auto& step : quit_) guarded("quit", step);
  g_main_loop_quit(loop_);
}

MainLoop& Framework() {
  static MainLoop loop;
  return loop;
}

}  // namespace lumbra::app
