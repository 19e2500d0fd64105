// Tags named by name: finding or making them inside the transaction that
// uses them, putting them on items, and the automatic tags of folders.
// Making a tag inside the caller's transaction means that a write which
// fails leaves no tag behind.
#ifndef LUMBRA_LIBRARY_CATALOGUE_TAG_MAKER_H_
#define LUMBRA_LIBRARY_CATALOGUE_TAG_MAKER_H_

#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::store::sqlitedb {
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

class Library;

// A tag as the maker found or made it.
struct NamedTag {
  std::string ID;
  std::string Name;  // as stored

  bool operator==(const NamedTag&) const = default;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_TAG_MAKER_H_
