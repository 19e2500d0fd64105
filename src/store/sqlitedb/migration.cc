#include "store/sqlitedb/migration.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/format.h"
#include "core/strings.h"

namespace lumbra::store::sqlitedb {

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Join(const std::vector<std::string_view>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// The number before the first "_" of a name "<number>_<text>.sql".
bool MigrationNumber(std::string_view name, int64_t* number) {
  size_t underscore = name.find('_');
  if (underscore == std::string_view::npos || !name.ends_with(".sql"))
    return false;
  std::string_view digits = name.substr(0, underscore);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return false;
  }
  auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *number);
  return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

std::vector<std::string> SplitSQL(std::string_view text) {
  std::vector<std::string> statements;
  std::vector<std::string_view> current;
  bool trigger = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(
        pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;

    std::string_view trimmed = core::TrimASCII(line);
    if (trimmed.empty() || trimmed.starts_with("--")) continue;
    if (current.empty()) trigger = Upper(trimmed).starts_with("CREATE TRIGGER");
    current.push_back(line);
    bool ends = trigger ? Upper(trimmed) == "END;" : trimmed.ends_with(';');
    if (ends) {
      statements.push_back(Join(current));
      current.clear();
    }
  }
  if (!current.empty()) statements.push_back(Join(current));
  return statements;
}

core::Result<std::vector<Migration>> LoadMigrations(const FileTree& tree,
                                                    std::string_view folder) {
  auto names = tree.ReadDir(folder);
  if (!names) return core::Fail(names.error());
  std::string dir(folder);
  if (!dir.empty() && dir != "." && !dir.ends_with('/')) dir += '/';
  if (dir == ".") dir.clear();

  std::vector<Migration> migrations;
  for (const std::string& name : *names) {
    int64_t number = 0;
    if (!MigrationNumber(name, &number)) {
      return core::Fail(
          core::Sprintf("sqlitedb: bad migration file name %s", name));
    }
    auto text = tree.ReadFile(dir + name);
    if (!text) return core::Fail(text.error());
    migrations.push_back(Migration{number, SplitSQL(*text)});
  }
  std::stable_sort(migrations.begin(), migrations.end(),
                   [](const Migration& a, const Migration& b) {
                     return a.Version < b.Version;
                   });
  for (size_t i = 0; i < migrations.size(); ++i) {
    int64_t want = static_cast<int64_t>(i) + 1;
    if (migrations[i].Version != want) {
      return core::Fail(
          core::Sprintf("sqlitedb: migration %d is missing", want));
    }
  }
  return migrations;
}

}  // namespace lumbra::store::sqlitedb
