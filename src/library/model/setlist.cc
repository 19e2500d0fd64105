#include "library/model/setlist.h"
#include "library/model/setlist_internal.h"

#include "core/format.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

core::Result<void> SetList::name(std::string_view noun, std::string_view id,
                                 const std::optional<std::string>& new_name,
                                 int limit, SearchKeyFunc search_key) {
  if (!new_name) return {};
  std::string cleaned = cleanNameLogged(noun, *new_name, limit);
  if (cleaned.empty()) {
    return core::Fail(core::Errorf("%s %s: empty name: %w", noun, id,
                                   core::ErrInvalidRequest));
  }
  if (search_key != nullptr) {
    std::string key = search_key(cleaned);
    val("name", std::move(cleaned));
    val("pinyin", std::move(key));
  } else {
    val("name", std::move(cleaned));
  }
  return {};
}

void SetList::val(std::string_view column, sqlitedb::Value value) {
  sets_.push_back(std::string(column) + " = ?");
  values_.push_back(std::move(value));
}

sqlitedb::Statement SetList::update(std::string_view table,
                                    std::string_view id) const {
  std::string sql = "UPDATE " + std::string(table) + " SET ";
  for (size_t i = 0; i < sets_.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += sets_[i];
  }
  sql += " WHERE id = ?";
  sqlitedb::Args args = values_;
  args.emplace_back(id);
  return {std::move(sql), std::move(args)};
}

core::Result<sqlitedb::ExecResult> SetList::exec(const core::Context& ctx,
                                                 sqlitedb::Conn& conn,
                                                 std::string_view table,
                                                 std::string_view id) const {
  sqlitedb::Statement st = update(table, id);
  return conn.Exec(ctx, st.sql, st.args);
}

core::Result<void> oneAs(const core::Result<sqlitedb::ExecResult>& r,
                         std::string_view noun, std::string_view label) {
  if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  if (r->changes > 0) return {};
  core::Error missing = core::Errorf("%s: %w", noun, core::ErrNotFound);
  if (label == noun) return core::Fail(missing);
  return core::Fail(sqlitedb::Wrap(label, missing));
}

core::Result<void> one(const core::Result<sqlitedb::ExecResult>& r,
                       std::string_view noun) {
  return oneAs(r, noun, noun);
}

std::pair<int64_t, int64_t> first(
    const std::vector<sqlitedb::ExecResult>& results) {
  if (results.empty()) return {0, 0};
  return {results.front().changes, results.front().last_insert_id};
}

}  // namespace lumbra::library
