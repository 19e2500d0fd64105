#include "datadir/skip.h"

#include <array>

namespace lumbra::datadir {

bool SkipData(std::string_view rel, bool skip_database) {
  static constexpr std::array<std::string_view, 7> kNeverCopied = {
      "api-tmp",       "api.json",      "move.json",        "reset.json",
      "location.json", "move.json.tmp", "location.json.tmp"};
  std::string_view first = rel.substr(0, rel.find('/'));
  for (std::string_view name : kNeverCopied) {
    if (first == name) return true;
  }
  return skip_database && first.starts_with("kov.db");
}

}  // namespace lumbra::datadir
