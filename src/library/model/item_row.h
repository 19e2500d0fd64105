// The mapping between the Item record and a row of the items table: the
// columns every item query selects, the row reader, and the insert
// statements of one item or of many.
//
// The package's own helpers of the same subject are in item_row_internal.h.
#ifndef LUMBRA_LIBRARY_MODEL_ITEM_ROW_H_
#define LUMBRA_LIBRARY_MODEL_ITEM_ROW_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/model/item.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/row.h"

namespace lumbra::library {

// The item columns in the order every item query selects them.
inline constexpr std::string_view kItemColumns =
    "id, kind, ext, mime, name, file_name, storage, rel_path, abs_path, size, "
    "hash, fingerprint, width, height, duration, pages, rating, note, "
    "source_url, source_app, file_ctime, file_mtime, added_at, updated_at, "
    "deleted_at, primary_color, thumb_state, thumb_ext, thumb_w, thumb_h, "
    "ai_state, missing, tags_text, pinned_at, cover, live, live_id, "
    "live_duration, original_added_at, archived_at, stack_id, stack_pos, rid";
// How many columns kItemColumns names; an insert writes all but rid.
inline constexpr int kItemColumnCount = 43;
inline constexpr int kItemInsertCount = kItemColumnCount - 1;

// The longest note kept, in bytes.
inline constexpr size_t kNoteLimit = 65536;
// The most items one insertItems statement takes (8,400 bound values, within
// SQLite's limit).
inline constexpr size_t kInsertBatch = 200;

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_ITEM_ROW_H_
