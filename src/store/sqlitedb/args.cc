#include "store/sqlitedb/args.h"

#include <chrono>

#include "core/format.h"
#include "core/paths.h"

namespace lumbra::store::sqlitedb {

Value MS(core::Time t) {
  if (t == core::Time{}) return Value();
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch())
      .count();
}

Value Nullable(std::string_view text) {
  if (text.empty()) return Value();
  return Value(text);
}

Statement Page(std::string sql, Args args, int64_t limit, int64_t offset) {
  if (limit <= 0 && offset <= 0) return {std::move(sql), std::move(args)};
  sql += " LIMIT ? OFFSET ?";
  args.emplace_back(limit <= 0 ? int64_t{-1} : limit);
  args.emplace_back(offset < 0 ? int64_t{0} : offset);
  return {std::move(sql), std::move(args)};
}

core::Result<void> ValidID(std::string_view id) {
  if (core::OneName(id)) return {};
  return core::Fail(core::Errorf("id %q: %w", id, core::ErrInvalidRequest));
}

}  // namespace lumbra::store::sqlitedb
