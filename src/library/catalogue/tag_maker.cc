#include "library/catalogue/tag_maker.h"
#include "library/catalogue/tag_maker_internal.h"

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/id.h"
#include "core/json.h"
#include "core/strings.h"
#include "library/fts.h"
#include "library/fts_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "search/pinyin.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The distinct non-empty trimmed names of a JSON array text, in order.
std::vector<std::string> autoTagsOf(const std::string& text) {
  std::vector<std::string> out;
  auto parsed = core::ParseJSON(text);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& v : *parsed) {
    if (!v.is_string()) continue;
    std::string name(core::TrimSpace(v.get<std::string>()));
    if (name.empty()) continue;
    if (std::find(out.begin(), out.end(), name) == out.end())
      out.push_back(name);
  }
  return out;
}

}  // namespace

core::Result<std::vector<NamedTag>> ensureTags(
    sqlitedb::Tx& tx, const std::vector<std::string>& names, core::Time now,
    bool* made) {
  std::vector<NamedTag> out;
  now = core::ToMilli(now);
  for (const std::string& given : names) {
    std::string name = cleanNameLogged("tag", given, kNameLimit);
    if (name.empty()) continue;
    auto found = tx.Query("SELECT id, name FROM tags WHERE name = ? LIMIT 1",
                          {sqlitedb::Value(name)});
    if (!found) {
      return core::Fail(sqlitedb::Wrap("tag " + name, found.error()));
    }
    if (!found->rows.empty()) {
      out.push_back(
          {sqlitedb::AsString(found->rows[0][0]),
           CleanName(sqlitedb::AsString(found->rows[0][1]), kNameLimit)});
      continue;
    }
    NamedTag tag{core::NewID(now), name};
    auto inserted = tx.Exec(
        "INSERT INTO tags (id, name, pinyin, gloss_en, color, starred, "
        "group_id, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?)",
        {sqlitedb::Value(tag.ID), sqlitedb::Value(tag.Name),
         sqlitedb::Value(search::Pinyin(tag.Name)), sqlitedb::Value(""),
         sqlitedb::Value(""), sqlitedb::Value(0), sqlitedb::Value(nullptr),
         sqlitedb::MS(now), sqlitedb::MS(now)});
    if (!inserted) {
      return core::Fail(sqlitedb::Wrap("tag " + name, inserted.error()));
    }
    if (made != nullptr) *made = true;
    out.push_back(std::move(tag));
  }
  return out;
}

core::Result<void> setItemTags(Library& lib, const core::Context& ctx,
                               const std::vector<std::string>& item_ids,
                               const std::vector<std::string>& names,
                               std::string_view source, std::string_view state,
                               double confidence) {
  // Names that are all blank still rewrite the items' sidecars; without
  // items there is nothing to write.
  if (item_ids.empty()) return {};
  bool made = false;
  auto write = [&]() -> core::Result<std::vector<std::string>> {
    core::Time now = internal::Now(lib);
    bool made_here = false;
    auto done = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto tags = ensureTags(tx, names, now, &made_here);
          if (!tags) return core::Fail(tags.error());
          for (const std::string& item : item_ids) {
            for (const NamedTag& tag : *tags) {
              auto r = tx.Exec(
                  "INSERT INTO item_tags (item_id, tag_id, source, state, "
                  "confidence, created_at) VALUES (?, ?, ?, ?, ?, ?) "
                  "ON CONFLICT (item_id, tag_id) DO UPDATE SET state = "
                  "excluded.state, source = CASE WHEN state = 'accepted' THEN "
                  "source ELSE excluded.source END",
                  {sqlitedb::Value(item), sqlitedb::Value(tag.ID),
                   sqlitedb::Value(source), sqlitedb::Value(state),
                   sqlitedb::Value(confidence), sqlitedb::MS(now)});
              if (!r) return core::Fail(r.error());
            }
            if (auto r = rewriteMetaRow(tx, item); !r) return r;
          }
          return {};
        });
    if (!done) return core::Fail(sqlitedb::Wrap("tag items", done.error()));
    made = made_here;
    return item_ids;
  };
  auto changed = internal::Change(lib, ctx, changeItems, write);
  // Tags made by a committed write are announced even when a sidecar failed.
  if (made) {
    if (auto r = internal::TagsMade(lib, ctx); !r && changed) return r;
  }
  return changed;
}

core::Result<void> applyAutoTags(Library& lib, const core::Context& ctx,
                                 const std::vector<std::string>& folder_ids,
                                 const std::vector<std::string>& item_ids) {
  if (folder_ids.empty() || item_ids.empty()) return {};
  std::vector<std::string> names;
  for (const std::string& folder : folder_ids) {
    auto rows = internal::Writer(lib).Query(
        ctx, "SELECT auto_tags FROM folders WHERE id = ?",
        {sqlitedb::Value(folder)});
    if (!rows || rows->rows.empty()) continue;
    for (std::string& name : autoTagsOf(sqlitedb::AsString(rows->rows[0][0]))) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
  }
  if (names.empty()) return {};
  return setItemTags(lib, ctx, item_ids, names, "rule", "accepted", 1.0);
}

}  // namespace lumbra::library
