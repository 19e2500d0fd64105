// Reading an item's stored media record and telling whether it still
// describes the item's file.
#ifndef LUMBRA_MEDIA_ITEM_META_H_
#define LUMBRA_MEDIA_ITEM_META_H_

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "media/meta.h"

namespace lumbra::library {
class Library;
struct Item;
}  // namespace lumbra::library

namespace lumbra::media {

struct StoredMeta {
  Meta meta;  // the zero record when none could be read
  bool fresh =
      false;  // the file's size and modification time are still the record's
};

// The item's stored record; a read error is returned as it is, a record
// that does not decode reads as the zero record, not fresh.
core::Result<StoredMeta> ItemMeta(const core::Context& ctx,
                                  const library::Library& lib,
                                  const library::Item& item);

// The record in stored bytes and whether it describes the file at path now.
StoredMeta CheckStored(std::string_view stored, const std::string& path);

}  // namespace lumbra::media

#endif  // LUMBRA_MEDIA_ITEM_META_H_
