// The library package's own helpers beside palettes.h, for its files only.
#ifndef LUMBRA_LIBRARY_CATALOGUE_PALETTES_INTERNAL_H_
#define LUMBRA_LIBRARY_CATALOGUE_PALETTES_INTERNAL_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "store/sqlitedb/args.h"
#include "library/catalogue/palettes.h"

namespace lumbra::library {

// The statements that replace the item's palette rows: the deletion of all
// of them, then one insertion per colour with its index as rank.
std::vector<store::sqlitedb::Statement> paletteStmts(
    std::string_view id, const std::vector<PaletteColor>& colors);

// The queries Palettes runs: one per chunk of the ids, each selecting the
// rows (item_id, rgb, ratio, accent) of its chunk ordered by item and rank.
std::vector<store::sqlitedb::Statement> paletteQueries(
    const std::vector<std::string>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_PALETTES_INTERNAL_H_
