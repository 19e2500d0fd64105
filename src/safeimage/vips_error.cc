#include "safeimage/vips_error.h"

#include <vips/vips.h>

#include <string>

namespace lumbra::safeimage {

core::Error TakeVipsError(std::string_view label) {
  char* text = vips_error_buffer_copy();
  std::string raw = text != nullptr ? text : "";
  g_free(text);
  // libvips ends every message with a newline; join several into one line.
  std::string message;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\n', start);
    if (end == std::string::npos) end = raw.size();
    if (end > start) {
      if (!message.empty()) message += "; ";
      message.append(raw, start, end - start);
    }
    start = end + 1;
  }
  if (message.empty()) message = "cannot read the picture";
  const std::string prefix = std::string(label) + ": ";
  if (message.starts_with(prefix)) return core::Error(message);
  return core::Error(prefix + message);
}

}  // namespace lumbra::safeimage
