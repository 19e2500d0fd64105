// The library package's own helpers beside folder_order.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_FOLDER_ORDER_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_FOLDER_ORDER_INTERNAL_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "store/sqlitedb/conn.h"
#include "library/catalogue/folder_order.h"

namespace lumbra::library {

// The item's position in each folder holding it, on conn. Failures:
// "folder positions".
core::Result<std::map<std::string, double>> folderPositions(
    store::sqlitedb::Conn& conn, const core::Context& ctx,
    std::string_view item_id);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_FOLDER_ORDER_INTERNAL_H_
