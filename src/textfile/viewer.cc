#include "textfile/viewer.h"

#include <algorithm>
#include <array>

namespace lumbra::textfile {

std::string LF(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

bool Highlightable(std::string_view ext) {
  static constexpr std::array<std::string_view, 9> kPlain = {
      "csv",     "tsv",         "json", "json5", "jsonc",
      "geojson", "webmanifest", "svg",  "svgz"};
  if (ext.starts_with('.')) ext.remove_prefix(1);
  std::string lower(ext);
  std::transform(
      lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) {
        return static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
      });
  return std::find(kPlain.begin(), kPlain.end(), lower) == kPlain.end();
}

}  // namespace lumbra::textfile
