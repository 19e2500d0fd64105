#include "library/model/names.h"
#include "library/model/names_internal.h"

#include <cstddef>

#include "core/format.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::library {

bool plainName(std::string_view name, int limit) {
  if (name.empty()) return true;
  if (limit < 0 || name.size() > 4 * static_cast<size_t>(limit)) return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  size_t count = 0;
  char32_t last = 0;
  for (size_t i = 0; i < name.size();) {
    size_t len;
    char32_t r = core::DecodeRune(name.substr(i), &len);
    if (r == core::kRuneError) return false;
    if (r >= 0x80 && r <= 0x9F) return false;
    if (r == 0x2028 || r == 0x2029) return false;
    if (i == 0 && core::IsSpaceRune(r)) return false;
    last = r;
    i += len;
    ++count;
  }
  if (core::IsSpaceRune(last)) return false;
  return count <= static_cast<size_t>(limit);
}

std::string CleanName(std::string_view name, int limit) {
  if (plainName(name, limit)) return std::string(name);
  std::string out;
  out.reserve(name.size());
  int written = 0;
  for (size_t i = 0; i < name.size();) {
    size_t len;
    char32_t r = core::DecodeRune(name.substr(i), &len);
    i += len;
    if (r == '\n' || r == '\t' || r == '\r' || r == 0x2028 || r == 0x2029) {
      r = ' ';
    } else if (r == core::kRuneError || r <= 0x1F || (r >= 0x7F && r <= 0x9F)) {
      continue;
    }
    if (out.empty() && core::IsSpaceRune(r)) continue;
    if (written >= limit) break;
    core::AppendUTF8(out, r);
    ++written;
  }
  // Only the end can hold white space now: the start skipped it.
  out.resize(core::TrimSpace(out).size());
  return out;
}

std::string cleanNameLogged(std::string_view noun, std::string_view name,
                            int limit) {
  std::string cleaned = CleanName(name, limit);
  if (cleaned != name &&
      core::RuneCount(cleaned) >= static_cast<size_t>(limit < 0 ? 0 : limit)) {
    core::Log(core::kWarning,
              core::Sprintf("library: %s name of %d bytes cut to %d characters",
                            noun, name.size(), limit));
  }
  return cleaned;
}

}  // namespace lumbra::library
