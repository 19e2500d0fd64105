#include "library/ingest/live_internal.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "atomicfile/errors.h"
#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "library/derived/vectors_internal.h"
#include "library/ingest/ingest.h"
#include "library/item_files.h"
#include "library/item_files_internal.h"
#include "library/library_internal.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "library/library.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

const core::Error ErrNoContentID =
    core::Error::Sentinel("livephoto: no content identifier");

namespace {

std::mutex reader_mu;
std::shared_ptr<const LiveReader> reader;

std::shared_ptr<const LiveReader> currentReader() {
  std::lock_guard lock(reader_mu);
  return reader;
}

core::Result<std::vector<Item>> liveItems(Library& lib,
                                          const core::Context& ctx,
                                          std::string_view label,
                                          std::string_view where,
                                          const sqlitedb::Args& args) {
  std::vector<Item> out;
  auto r = internal::Writer(lib).QueryEach(
      ctx, selectItems() + "FROM items WHERE " + std::string(where), args,
      [&](const sqlitedb::Row& row) {
        out.push_back(scanItem(row));
        return core::Result<void>();
      });
  if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  return out;
}

}  // namespace

void SetLiveReader(LiveReader fn) {
  std::shared_ptr<const LiveReader> next;
  if (fn) next = std::make_shared<const LiveReader>(std::move(fn));
  std::lock_guard lock(reader_mu);
  reader = std::move(next);
}

core::Result<void> readLive(std::string_view path, LiveInfo* info) {
  auto read = currentReader();
  if (read == nullptr) {
    return core::Fail(
        core::Errorf("livephoto: no reader: %w", core::ErrNotSupported));
  }
  return (*read)(path, info);
}

int liveKindOf(std::string_view name) {
  std::string ext = extOf(name);
  if (ext == "jpg" || ext == "jpeg" || ext == "heic" || ext == "heif")
    return kStillHalf;
  if (ext == "mov") return kMotionHalf;
  return kNoHalf;
}

LiveInfo liveHalf(const Library& lib, std::string_view path,
                  const IngestOptions& opts) {
  if (opts.NoPair || !internal::LivePair(lib) || liveKindOf(path) == kNoHalf)
    return {};
  auto read = currentReader();
  if (read == nullptr) return {};
  LiveInfo info;
  if (!(*read)(path, &info)) info.ContentID.clear();
  if (info.Half == kNoHalf) info.Half = liveKindOf(path);
  return info;
}

core::Result<std::optional<Item>> livePartner(Library& lib,
                                              const core::Context& ctx,
                                              std::string_view content_id,
                                              int half) {
  int64_t since = core::UnixMilli(internal::Now(lib)) - kLivePairWindowMS;
  auto items = liveItems(
      lib, ctx, "live partner",
      "live_id = ? AND live = '' AND deleted_at IS NULL AND added_at >= ? "
      "ORDER BY added_at DESC LIMIT ?",
      {sqlitedb::Value(content_id), sqlitedb::Value(since),
       sqlitedb::Value(kLivePartnerRows)});
  if (!items) return core::Fail(items.error());
  for (Item& it : *items) {
    int other = liveKindOf(it.FileName);
    if (other != kNoHalf && other != half)
      return std::optional<Item>(std::move(it));
  }
  return std::optional<Item>();
}

core::Result<std::optional<Item>> liveOwner(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view content_id) {
  auto items = liveItems(lib, ctx, "live owner",
                         "live_id = ? AND live_id != '' AND live != '' "
                         "ORDER BY deleted_at IS NOT NULL, rid LIMIT 1",
                         {sqlitedb::Value(content_id)});
  if (!items) return core::Fail(items.error());
  if (items->empty()) return std::optional<Item>();
  return std::optional<Item>(std::move(items->front()));
}

std::string liveName(std::string_view base, std::string_view still_rel) {
  std::string name = storedName(base);
  if (!core::EqualFoldASCII(name, still_rel)) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "-live";
  return name.substr(0, dot) + "-live" + name.substr(dot);
}

core::Result<std::string> moveMotion(const Library& lib,
                                     const std::string& path, bool managed,
                                     const Item& still, std::string* moved_to) {
  if (!managed) return path;
  std::string dir = lib.ItemDir(still.ID);
  if (auto r = atomicfile::MkdirAll(dir, 0755); !r)
    return core::Fail(r.error());
  std::string target = dir + "/" + liveName(core::Base(path), still.RelPath);
  // Never over a file the still's folder already holds.
  if (core::Exists(target)) target = core::FreeName(target);
  // A second name, not a rename: until the rows that name it commit, the
  // file must stay where the motion item's row says it is.
  if (::link(path.c_str(), target.c_str()) != 0) {
    if (auto r = cloneInto(core::Context::Background(), path, target); !r) {
      return core::Fail(r.error());
    }
  }
  if (moved_to != nullptr) *moved_to = target;
  return core::Base(target);
}

core::Result<MotionJoin> joinMotion(Library& lib, const Item& still,
                                    const Item& motion) {
  double duration = motion.Duration;
  std::string motion_path = lib.FilePath(motion);
  if (duration <= 0) {
    LiveInfo info;
    auto r = readLive(motion_path, &info);
    if (r || core::Is(r.error(), ErrNoContentID)) duration = info.Duration;
  }
  bool managed = motion.Storage == kManaged;
  std::string moved_to;
  // A linked motion keeps its own path: FilePath stands a placeholder in
  // for it while the library may not read outside its folder, and that
  // must not become the still's motion.
  auto live = moveMotion(lib, managed ? motion_path : motion.AbsPath, managed,
                         still, &moved_to);
  if (!live) return core::Fail(live.error());

  MotionJoin join;
  join.statements.push_back(
      {"UPDATE items SET live = ?, live_id = ?, live_duration = ? WHERE id = ?",
       {sqlitedb::Value(*live),
        sqlitedb::Value(motion.LiveID.empty() ? still.LiveID : motion.LiveID),
        sqlitedb::Value(duration), sqlitedb::Value(still.ID)}});
  join.statements.push_back(
      {"INSERT INTO item_folders (item_id, folder_id, added_at) SELECT ?, "
       "folder_id, added_at FROM item_folders WHERE item_id = ? ON CONFLICT "
       "DO NOTHING",
       {sqlitedb::Value(still.ID), sqlitedb::Value(motion.ID)}});
  join.statements.push_back(
      {"DELETE FROM items WHERE id = ?", {sqlitedb::Value(motion.ID)}});
  std::string motion_id = motion.ID;
  const int64_t motion_rid = motion.Rid;
  join.after = [&lib, motion_id, motion_rid] {
    // The motion item's row is gone: its vectors leave the index.
    changedVectors(lib, {motion_rid});
    removeItemFiles(lib, motion_id);
  };
  join.undo = [moved_to] {
    if (!moved_to.empty()) ::unlink(moved_to.c_str());
  };
  return join;
}

}  // namespace lumbra::library
