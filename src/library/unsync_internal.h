// The library package's own helpers beside unsync.h, for its files only.
#ifndef LUMBRA_LIBRARY_UNSYNC_INTERNAL_H_
#define LUMBRA_LIBRARY_UNSYNC_INTERNAL_H_

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

#include "library/model/sidecars.h"
#include "library/unsync.h"

namespace lumbra::store::sqlitedb {
class Conn;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// The key of an item's sidecar: "items/<id>/item.json".
std::string itemKey(std::string_view id);

// The item id of an item sidecar's key; nullopt for any other key.
std::optional<std::string> keyItem(std::string_view key);

// The key of a board's sidecar: "boards/<id>.json".
std::string boardKey(std::string_view id);

// The board id of a board sidecar's key; nullopt for any other key.
std::optional<std::string> keyBoard(std::string_view key);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UNSYNC_INTERNAL_H_
