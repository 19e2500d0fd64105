#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"

#include "library/model/links.h"
#include "library/model/links_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "library/model/setlist_internal.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// The insert of one item up to and including "VALUES ".
constexpr std::string_view kInsertHead =
    "INSERT INTO items (id, kind, ext, mime, name, file_name, storage, "
    "rel_path, abs_path, size, hash, fingerprint, width, height, duration, "
    "pages, rating, note, source_url, source_app, file_ctime, file_mtime, "
    "added_at, updated_at, deleted_at, primary_color, thumb_state, thumb_ext, "
    "thumb_w, thumb_h, ai_state, missing, tags_text, pinned_at, cover, live, "
    "live_id, live_duration, original_added_at, archived_at, stack_id, "
    "stack_pos) VALUES ";

// The parenthesised placeholders of one item's values.
std::string valueMarks() {
  std::string out = "(";
  for (int i = 0; i < kItemInsertCount; ++i) {
    if (i > 0) out.push_back(',');
    out.push_back('?');
  }
  out.push_back(')');
  return out;
}

// A time kept as 0 when unset (pinned_at, archived_at).
sqlitedb::Value zeroMS(core::Time t) {
  if (t == core::Time{}) return int64_t{0};
  return sqlitedb::MS(t);
}

std::string pendingIfEmpty(const std::string& state) {
  return state.empty() ? std::string("pending") : state;
}

void appendValues(const Item& item, sqlitedb::Args& args) {
  args.emplace_back(item.ID);
  args.emplace_back(item.Kind);
  args.emplace_back(item.Ext);
  args.emplace_back(item.MIME);
  args.emplace_back(cleanNameLogged("item", item.Name, kItemNameLimit));
  args.emplace_back(item.FileName);
  args.emplace_back(item.Storage);
  args.emplace_back(item.RelPath);
  args.emplace_back(item.AbsPath);
  args.emplace_back(item.Size);
  args.emplace_back(item.Hash);
  args.emplace_back(item.Fingerprint);
  args.emplace_back(item.Width);
  args.emplace_back(item.Height);
  args.emplace_back(item.Duration);
  args.emplace_back(item.Pages);
  args.emplace_back(item.Rating);
  args.emplace_back(cutNote(item.Note));
  args.emplace_back(item.SourceURL);
  args.emplace_back(item.SourceApp);
  args.push_back(sqlitedb::MS(item.FileCTime));
  args.push_back(sqlitedb::MS(item.FileMTime));
  args.push_back(sqlitedb::MS(item.AddedAt));
  args.push_back(sqlitedb::MS(item.UpdatedAt));
  args.push_back(sqlitedb::MS(item.DeletedAt));
  args.emplace_back(item.PrimaryColor);
  args.emplace_back(pendingIfEmpty(item.ThumbState));
  args.emplace_back(item.ThumbExt);
  args.emplace_back(item.ThumbW);
  args.emplace_back(item.ThumbH);
  args.emplace_back(pendingIfEmpty(item.AIState));
  args.emplace_back(item.Missing);
  args.emplace_back(item.TagsText);
  args.push_back(zeroMS(item.PinnedAt));
  args.emplace_back(item.Cover);
  args.emplace_back(item.Live);
  args.emplace_back(item.LiveID);
  args.emplace_back(item.LiveDuration);
  args.push_back(sqlitedb::MS(item.OriginalAddedAt));
  args.push_back(zeroMS(item.ArchivedAt));
  args.emplace_back(item.StackID);
  args.emplace_back(item.StackPos);
}

}  // namespace

core::Time rowTime(const sqlitedb::Row& row, int col) {
  if (row.IsNull(col)) return {};
  return core::FromUnixMilli(row.Int(col));
}

std::string selectItems() {
  return "SELECT " + std::string(kItemColumns) + " ";
}

std::string cutNote(std::string_view note) {
  if (note.size() <= kNoteLimit) return std::string(note);
  size_t n = kNoteLimit;
  // Back off over continuation bytes to the start of the character that the
  // limit would split.
  while (n > 0 && (static_cast<unsigned char>(note[n]) & 0xC0) == 0x80) --n;
  return std::string(note.substr(0, n));
}

Item scanItem(const sqlitedb::Row& row) {
  Item it;
  it.ID = row.Text(0);
  it.Kind = row.Text(1);
  it.Ext = row.Text(2);
  it.MIME = row.Text(3);
  it.Name = CleanName(row.Text(4), kItemNameLimit);
  it.FileName = row.Text(5);
  it.Storage = row.Text(6);
  it.RelPath = row.Text(7);
  it.AbsPath = row.Text(8);
  it.Size = row.Int(9);
  it.Hash = row.Text(10);
  it.Fingerprint = row.Text(11);
  it.Width = row.Int(12);
  it.Height = row.Int(13);
  it.Duration = row.Float(14);
  it.Pages = row.Int(15);
  it.Rating = row.Int(16);
  it.Note = cutNote(row.Text(17));
  it.SourceURL = row.Text(18);
  it.SourceApp = row.Text(19);
  it.FileCTime = rowTime(row, 20);
  it.FileMTime = rowTime(row, 21);
  it.AddedAt = rowTime(row, 22);
  it.UpdatedAt = rowTime(row, 23);
  it.DeletedAt = rowTime(row, 24);
  it.PrimaryColor = row.Text(25);
  it.ThumbState = row.Text(26);
  it.ThumbExt = row.Text(27);
  it.ThumbW = row.Int(28);
  it.ThumbH = row.Int(29);
  it.AIState = row.Text(30);
  it.Missing = row.Int(31) != 0;
  it.TagsText = row.Text(32);
  it.PinnedAt = rowTime(row, 33);
  it.Cover = row.Text(34);
  it.Live = row.Text(35);
  it.LiveID = row.Text(36);
  it.LiveDuration = row.Float(37);
  it.OriginalAddedAt = rowTime(row, 38);
  it.ArchivedAt = rowTime(row, 39);
  it.StackID = row.Text(40);
  it.StackPos = row.Int(41);
  it.Rid = row.Int(42);
  std::vector<std::string> dropped = checkItem(it);
  if (!dropped.empty()) logDropped("kov.db", it.ID, dropped);
  return it;
}

sqlitedb::Statement insertItem(const Item& item) {
  sqlitedb::Statement st;
  st.sql = std::string(kInsertHead) + valueMarks();
  st.args.reserve(kItemInsertCount);
  appendValues(item, st.args);
  return st;
}

sqlitedb::Statement insertItems(const std::vector<Item>& items) {
  sqlitedb::Statement st;
  st.sql = std::string(kInsertHead);
  std::string one = valueMarks();
  st.sql.reserve(st.sql.size() + items.size() * (one.size() + 1));
  st.args.reserve(items.size() * kItemInsertCount);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) st.sql.push_back(',');
    st.sql += one;
    appendValues(items[i], st.args);
  }
  return st;
}

}  // namespace lumbra::library
