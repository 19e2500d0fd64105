#include <cctype>

#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "core/paths.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/schema.h"
#include "store/sqlitestore/sqlitestore.h"

namespace lumbra::store::sqlitestore {
namespace {

// An identifier in double quotes, any double quote in it doubled.
std::string Ident(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out + "\"";
}

std::string TrimSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// The folder as the JSON writer writes it inside a string, without quotes.
std::string JSONForm(const std::string& s) {
  std::string quoted = core::EncodeJSON(core::Json(s));
  return quoted.substr(1, quoted.size() - 2);
}

core::Result<std::unique_ptr<sqlitedb::Conn>> OpenExisting(std::string_view path) {
  if (!core::ExistsFollowingLinks(path)) {
    return core::Fail(core::Errorf("open %s: %w", path, core::ErrNotFound));
  }
  return sqlitedb::Conn::Open(path, false);
}

}  // namespace

core::Result<int64_t> CheckFile(const core::Context& ctx, std::string_view path) {
  auto fail = [&](const core::Error& e) {
    return core::Fail(core::Errorf("sqlitestore: %s: %w", path, e));
  };
  auto conn = OpenExisting(path);
  if (!conn) return fail(conn.error());
  auto close = [&] { (void)(*conn)->Close(); };
  if (auto ok = sqlitedb::IntegrityCheck(ctx, **conn); !ok) {
    close();
    return fail(ok.error());
  }
  auto version = sqlitedb::UserVersion(ctx, **conn);
  close();
  if (!version) return fail(version.error());
  return *version;
}

core::Result<int64_t> RewritePaths(const core::Context& ctx, std::string_view path,
                                   std::string_view old_dir, std::string_view new_dir) {
  std::string from_dir = TrimSlashes(old_dir);
  std::string to_dir = TrimSlashes(new_dir);
  if (from_dir.empty() || to_dir.empty() || from_dir == to_dir) {
    return core::Fail("sqlitestore: RewritePaths needs two different folders");
  }
  auto conn = OpenExisting(path);
  if (!conn) return core::Fail(conn.error());
  auto tables = (*conn)->Query(
      ctx,
      "SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%'\n"
      "\t\tAND name NOT LIKE 'sqlite_%' AND name NOT LIKE '%_fts%'");
  if (!tables) return core::Fail(tables.error());

  std::vector<std::pair<std::string, std::string>> pairs = {
      {from_dir + "/", to_dir + "/"}};
  std::string json_from = JSONForm(from_dir), json_to = JSONForm(to_dir);
  if (json_from != from_dir || json_to != to_dir) {
    pairs.push_back({json_from + "/", json_to + "/"});
  }

  std::vector<sqlitedb::Statement> statements;
  for (const auto& trow : tables->rows) {
    std::string table = std::get<std::string>(trow[0].data());
    auto info = (*conn)->Query(ctx, "SELECT name, type FROM pragma_table_info(?)", {table});
    if (!info) return core::Fail(info.error());
    for (const auto& crow : info->rows) {
      std::string column = std::get<std::string>(crow[0].data());
      std::string type;
      if (const auto* t = std::get_if<std::string>(&crow[1].data())) type = *t;
      for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (type != "TEXT" && !type.empty()) continue;
      std::string t = Ident(table), c = Ident(column);
      for (const auto& [from, to] : pairs) {
        statements.push_back({"UPDATE " + t + " SET " + c + " = replace(" + c +
                                  ", ?, ?) WHERE instr(" + c + ", ?) > 0",
                              {from, to, from}});
        statements.push_back({"UPDATE " + t + " SET " + c + " = ? WHERE " + c + " = ?",
                              {to.substr(0, to.size() - 1), from.substr(0, from.size() - 1)}});
      }
    }
  }
  if (statements.empty()) return int64_t{0};
  auto done = (*conn)->Transaction(ctx, statements);
  (void)(*conn)->Close();
  if (!done) return core::Fail(done.error());
  int64_t changed = 0;
  for (const auto& r : *done) changed += r.changes;
  return changed;
}

}  // namespace lumbra::store::sqlitestore
