#include "platform/trash.h"

#include <gio/gio.h>

#include <string>

#include "core/format.h"

namespace lumbra::platform {

core::Result<void> MoveToTrash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return {};
  std::string message = error != nullptr ? error->message : "unknown failure";
  core::Error err = core::Errorf("trash %s: %s", path, message);
  if (error != nullptr && error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_NOT_FOUND) {
      err = core::Errorf("trash %s: %s: %w", path, message, core::ErrNotFound);
    } else if (error->code == G_IO_ERROR_NOT_SUPPORTED) {
      err = core::Errorf("trash %s: %s: %w", path, message,
                         core::ErrNotSupported);
    }
  }
  if (error != nullptr) g_error_free(error);
  return core::Fail(err);
}

}  // namespace lumbra::platform
