// Partial updates of one row by id: the builder that the library's update
// operations use to change a few columns, the name among them, and the
// checks of writes that must touch exactly one row.
//
// The package's own helpers of the same subject are in setlist_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_SETLIST_H_
#define LUMBRA_LIBRARY_MODEL_SETLIST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/value.h"

namespace lumbra::library {

// The search key of a name (the pinyin key of folders and tags).
using SearchKeyFunc = std::string (*)(std::string_view name);

// The assignments of one partial update ("column = ?") with their values.
// Table and column names come from the program, never from input; every
// value is bound.
class SetList {
 public:
  // With a new name: cleans it with cleanNameLogged(noun, name, limit) and adds
  // "name = ?"; with search_key also "pinyin = ?" with the key of the cleaned
  // name. A name that cleans to nothing gives "<noun> <id>: empty name: %w"
  // (core::ErrInvalidRequest). Without a new name nothing is added.
  core::Result<void> name(std::string_view noun, std::string_view id,
                          const std::optional<std::string>& new_name, int limit,
                          SearchKeyFunc search_key = nullptr);

  // Adds "column = ?" with the value.
  void val(std::string_view column, store::sqlitedb::Value value);

  // True when nothing was added.
  bool empty() const { return sets_.empty(); }

  // "UPDATE <table> SET <assignments joined by ", "> WHERE id = ?" with the
  // values followed by the id.
  store::sqlitedb::Statement update(std::string_view table,
                                    std::string_view id) const;

  // Runs update's statement on the connection (the library's writer).
  core::Result<store::sqlitedb::ExecResult> exec(const core::Context& ctx,
                                                 store::sqlitedb::Conn& conn,
                                                 std::string_view table,
                                                 std::string_view id) const;

 private:
  std::vector<std::string> sets_;
  store::sqlitedb::Args values_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_SETLIST_H_
