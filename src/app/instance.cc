#include "app/instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "datadir/control.h"

namespace lumbra::app {
namespace {

// A later start handed over by the session bus: its arguments (without the
// program's path) and its working folder go to the log.
gint OnCommandLine(GApplication*, GApplicationCommandLine* command_line,
                   gpointer) {
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::string args;
  for (gint i = 1; i < argc; ++i) {
    if (!args.empty()) args += ' ';
    args += core::Quote(argv[i]);
  }
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  core::Log(core::kInfo,
            core::Sprintf("second start: arguments [%s], working folder %s",
                          args, cwd != nullptr ? cwd : "unknown"));
  return 0;
}

// Takes the lock file at path without waiting: true when taken, false when
// another process holds it, an error when it cannot be made.
core::Result<bool> TakeLock(const std::string& path, core::UniqueFD& out) {
  if (auto made = atomicfile::MkdirAll(core::Dir(path), 0700); !made) {
    return core::Fail(made.error());
  }
  core::UniqueFD fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    return core::Fail(atomicfile::PathError("open", path, errno));
  }
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return core::Fail(atomicfile::PathError("lock", path, errno));
  }
  out = std::move(fd);
  return true;
}

}  // namespace

std::string InstanceLockPath(std::string_view home) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    return core::Join(core::Join(core::CleanPath(runtime), "lumbra"),
                      "instance.lock");
  }
  return core::Join(home, datadir::kInstanceLockFile);
}

Instance::~Instance() {
  if (app_ != nullptr) g_object_unref(app_);
}

bool Instance::Claim(int argc, char** argv, const std::string& lock_path) {
  const std::string id(kApplicationID);
  app_ = g_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(OnCommandLine), nullptr);
  GError* error = nullptr;
  // Without a session bus the registration succeeds as a lone application.
  if (!g_application_register(app_, nullptr, &error)) {
    core::Log(core::kWarning,
              core::Sprintf("single instance: %s", error->message));
    g_error_free(error);
  } else if (g_application_get_is_remote(app_)) {
    // The first instance receives this start and answers for it.
    g_application_run(app_, argc, argv);
    return false;
  }
  auto taken = TakeLock(lock_path, lock_);
  if (!taken) {
    core::Log(core::kWarning,
              core::Sprintf("single instance: %v", taken.error()));
    return true;
  }
  return *taken;
}

}  // namespace lumbra::app
