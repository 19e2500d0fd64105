// The JSON form of an item: the "item" object of item.json and of every JSON
// that carries an item.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_JSON_INTERNAL_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_JSON_INTERNAL_H_

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "core/json.h"
#include "library/model/item.h"

namespace lumbra::library {

// The item's JSON object: keys in the record's order, texts and numbers
// marked "omitempty" left out when empty or 0, times marked "omitzero" when
// unset; the fields without a key (thumbnail, colour, AI state, missing
// mark, tag text, rid) never appear.
core::Json itemJSON(const Item& item);

// The item of a JSON object, keys matched in any letter case and unknown
// keys ignored; a missing key leaves the field at its zero value. A member
// of the wrong type: "item: key %q: ...". No check of the values is made
// (see checkItem).
core::Result<Item> itemFromJSON(const core::Json& obj);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_JSON_INTERNAL_H_
