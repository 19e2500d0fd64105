// A linked item as the watcher's tests need it.
#ifndef LUMBRA_LINKWATCH_LINKED_ITEM_TEST_H_
#define LUMBRA_LINKWATCH_LINKED_ITEM_TEST_H_

#include <string>

#include "library/model/item.h"

namespace lumbra::linkwatch::testing {

inline library::Item Linked(std::string id, std::string path,
                            bool missing = false) {
  library::Item it;
  it.ID = std::move(id);
  it.AbsPath = std::move(path);
  it.Missing = missing;
  it.Storage = "linked";
  return it;
}

}  // namespace lumbra::linkwatch::testing

#endif  // LUMBRA_LINKWATCH_LINKED_ITEM_TEST_H_
