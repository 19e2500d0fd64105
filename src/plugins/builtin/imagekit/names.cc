#include "plugins/builtin/imagekit/names.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::plugins::builtin::imagekit {

namespace {
// The most characters of a stem.
constexpr int kStemChars = 80;
}  // namespace

std::string Stem(const library::Item& item) {
  std::string_view name = core::TrimSpace(item.Name);
  std::string out;
  int chars = 0;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    bool starts_char = (b & 0xC0) != 0x80;
    if (starts_char && ++chars > kStemChars) break;
    out += (c == '/' || c == ':' || b < 32) ? '-' : c;
  }
  if (out.empty() || out == "." || out == "..") return "image";
  return out;
}

core::Result<bool> Smaller(std::string_view output, const api::Input& input) {
  struct stat st {};
  std::string path(output);
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(core::Errorf("stat %s: %s", path, std::strerror(errno)));
  }
  return static_cast<int64_t>(st.st_size) < input.Item.Size;
}

}  // namespace lumbra::plugins::builtin::imagekit
