#include "library/fts.h"
#include "library/fts_internal.h"

#include <algorithm>

#include "core/strings.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "search/text.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

std::string joinTagNames(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;  // lower, name
  for (const std::string& name : names) {
    bool seen = std::any_of(keyed.begin(), keyed.end(),
                            [&](const auto& k) { return k.second == name; });
    if (!seen) keyed.emplace_back(core::ToLowerASCII(name), name);
  }
  std::stable_sort(
      keyed.begin(), keyed.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [lower, name] : keyed) {
    if (!out.empty()) out.push_back(' ');
    out += name;
  }
  return out;
}

std::vector<sqlitedb::Statement> metaRow(std::string_view id,
                                         std::string_view name,
                                         std::string_view note,
                                         std::string_view source,
                                         std::string_view tags) {
  std::vector<sqlitedb::Statement> out;
  out.push_back({"UPDATE items SET tags_text = ? WHERE id = ?",
                 {sqlitedb::Value(tags), sqlitedb::Value(id)}});
  out.push_back(
      {"DELETE FROM items_fts WHERE rowid = (SELECT rid << 4 FROM items WHERE "
       "id = ?)",
       {sqlitedb::Value(id)}});
  out.push_back(
      {"INSERT INTO items_fts (rowid, name, tags, note, source) SELECT rid << "
       "4, ?, ?, ?, ? FROM items WHERE id = ?",
       {sqlitedb::Value(search::SegmentBigrams(name)),
        sqlitedb::Value(search::SegmentBigrams(tags)),
        sqlitedb::Value(search::SegmentBigrams(cutNote(note))),
        sqlitedb::Value(search::SegmentBigrams(source)), sqlitedb::Value(id)}});
  return out;
}

std::string sourceText(std::string_view url, std::string_view app) {
  std::string joined(url);
  joined.push_back(' ');
  joined.append(app);
  return std::string(core::TrimSpace(joined));
}

}  // namespace lumbra::library
