// The library package's own helpers beside setlist.h, for its files only.
#ifndef LUMBRA_LIBRARY_MODEL_SETLIST_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_SETLIST_INTERNAL_H_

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
#include "library/model/setlist.h"

namespace lumbra::library {

// The outcome of an update or delete that must touch exactly one row: a
// statement that changed no row fails with "<noun>: %w" (core::ErrNotFound);
// a failure is labelled by sqlitedb::Wrap, so constraint failures read as
// core::ErrInvalidRequest and uniqueness failures as core::ErrAlreadyExists.
// The label is put in front of the not-found text only when it differs from
// the noun, so the noun is never said twice.
core::Result<void> oneAs(const core::Result<store::sqlitedb::ExecResult>& r,
                         std::string_view noun, std::string_view label);

// oneAs with the noun as label.
core::Result<void> one(const core::Result<store::sqlitedb::ExecResult>& r,
                       std::string_view noun);

// (rows changed, last inserted row id) of the first result; (0, 0) for none.
std::pair<int64_t, int64_t> first(
    const std::vector<store::sqlitedb::ExecResult>& results);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_SETLIST_INTERNAL_H_
