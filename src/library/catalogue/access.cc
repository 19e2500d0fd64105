#include "library/catalogue/access.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "library/catalogue/access_internal.h"
#include "library/catalogue/listing_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/unlocks_internal.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Roots = std::vector<std::string>;

// Each password's folder is a root of itself; every folder whose parent is
// covered is covered by the same root (UNION drops repeated pairs, so a
// loop of stored parents ends). Then each pair, and each (item, root) pair
// of the covered folders' memberships: kind 0 for folders, 1 for items.
constexpr std::string_view kCoverQuery =
    "WITH RECURSIVE cover(folder_id, root) AS ("
    "SELECT l.folder_id, l.folder_id FROM folder_locks l "
    "JOIN folders f ON f.id = l.folder_id "
    "UNION "
    "SELECT f.id, c.root FROM folders f JOIN cover c ON f.parent_id = "
    "c.folder_id) "
    "SELECT 0, folder_id, root FROM cover "
    "UNION ALL "
    "SELECT 1, m.item_id, c.root FROM cover c "
    "JOIN item_folders m ON m.folder_id = c.folder_id";

// The roots covering the id; nullptr when none does.
const Roots* rootsOf(const LockIndex::Cover& cover, std::string_view id) {
  auto it = cover.find(id);
  return it == cover.end() ? nullptr : &it->second;
}

// Some root of the list passes the test.
template <typename Test>
bool anyRoot(const Roots* roots, const Test& test) {
  return roots != nullptr && std::any_of(roots->begin(), roots->end(), test);
}

// The roots of the list that pass the test, in index order.
template <typename Test>
std::vector<std::string> rootsWhere(const Roots* roots, const Test& test) {
  std::vector<std::string> out;
  if (roots == nullptr) return out;
  std::copy_if(roots->begin(), roots->end(), std::back_inserter(out), test);
  return out;
}

// Every id of the map some root of which passes the test, sorted.
template <typename Test>
std::vector<std::string> idsWhere(const LockIndex::Cover& cover,
                                  const Test& test) {
  std::vector<std::string> out;
  for (const auto& [id, roots] : cover) {
    if (anyRoot(&roots, test)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

void addRoot(Roots& roots, const std::string& root) {
  if (std::find(roots.begin(), roots.end(), root) == roots.end()) {
    roots.push_back(root);
  }
}

}  // namespace

core::Result<std::shared_ptr<const LockIndex>> readLockIndex(
    const Library& lib, const core::Context& ctx) {
  sqlitedb::Conn& conn = internal::Reader(lib, ctx);
  auto ix = std::make_shared<LockIndex>();
  auto r = eachRow(conn, ctx, "folder locks",
                   "SELECT folder_id, agent FROM folder_locks", {},
                   [&](const sqlitedb::Row& row) {
                     ix->agent[row.Text(0)] = row.Int(1) != 0;
                   });
  if (!r) return core::Fail(r.error());
  if (ix->agent.empty()) return std::shared_ptr<const LockIndex>();
  r = eachRow(conn, ctx, "folder locks", kCoverQuery, {},
              [&](const sqlitedb::Row& row) {
                auto& map = row.Int(0) == 0 ? ix->folders : ix->items;
                addRoot(map[row.Text(1)], row.Text(2));
              });
  if (!r) return core::Fail(r.error());
  return std::shared_ptr<const LockIndex>(std::move(ix));
}

core::Result<Access> LockAccess(const Library& lib, const core::Context& ctx) {
  auto ix = internal::ListingCache(lib).locks.get(
      ctx, lib, [&] { return readLockIndex(lib, ctx); });
  if (!ix) return core::Fail(ix.error());
  return Access(std::move(*ix), internal::Unlocks(lib).snapshot());
}

Access Refreshed(const Library& lib, const Access& access) {
  return Access(access.index(), internal::Unlocks(lib).snapshot());
}

bool Access::closed(const std::string& root) const {
  return open_ == nullptr || !open_->contains(root);
}

bool Access::hides(const std::string& root) const {
  if (closed(root)) return true;
  auto it = ix_->agent.find(std::string_view(root));
  return it == ix_->agent.end() || !it->second;
}

bool Access::Any() const { return ix_ != nullptr; }

bool Access::HasLock(std::string_view folder) const {
  return ix_ != nullptr && ix_->agent.contains(folder);
}

bool Access::Unlocked(std::string_view folder) const {
  return open_ != nullptr && open_->contains(folder);
}

bool Access::UnderLock(std::string_view folder) const {
  return ix_ != nullptr && rootsOf(ix_->folders, folder) != nullptr;
}

bool Access::ItemUnderLock(std::string_view item) const {
  return ix_ != nullptr && rootsOf(ix_->items, item) != nullptr;
}

bool Access::FolderLocked(std::string_view folder) const {
  return ix_ != nullptr && anyRoot(rootsOf(ix_->folders, folder),
                                   std::bind_front(&Access::closed, this));
}

bool Access::ItemLocked(std::string_view item) const {
  return ix_ != nullptr && anyRoot(rootsOf(ix_->items, item),
                                   std::bind_front(&Access::closed, this));
}

std::vector<std::string> Access::FolderLocks(std::string_view folder) const {
  if (ix_ == nullptr) return {};
  return rootsWhere(rootsOf(ix_->folders, folder),
                    std::bind_front(&Access::closed, this));
}

std::vector<std::string> Access::ItemLocks(std::string_view item) const {
  if (ix_ == nullptr) return {};
  return rootsWhere(rootsOf(ix_->items, item),
                    std::bind_front(&Access::closed, this));
}

bool Access::FolderHidden(std::string_view folder) const {
  return ix_ != nullptr && anyRoot(rootsOf(ix_->folders, folder),
                                   std::bind_front(&Access::hides, this));
}

bool Access::ItemHidden(std::string_view item) const {
  return ix_ != nullptr && anyRoot(rootsOf(ix_->items, item),
                                   std::bind_front(&Access::hides, this));
}

bool Access::Covers(std::string_view root, std::string_view folder) const {
  if (ix_ == nullptr) return false;
  const Roots* list = rootsOf(ix_->folders, folder);
  return list != nullptr &&
         std::find(list->begin(), list->end(), root) != list->end();
}

std::vector<std::string> Access::LockedFolders() const {
  if (ix_ == nullptr) return {};
  return idsWhere(ix_->folders, std::bind_front(&Access::closed, this));
}

std::vector<std::string> Access::HiddenFolders() const {
  if (ix_ == nullptr) return {};
  return idsWhere(ix_->folders, std::bind_front(&Access::hides, this));
}

std::vector<std::string> Access::HiddenItems() const {
  if (ix_ == nullptr) return {};
  return idsWhere(ix_->items, std::bind_front(&Access::hides, this));
}

std::vector<std::string> Access::FilterItems(
    const std::vector<std::string>& items) const {
  if (ix_ == nullptr) return items;
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const auto& id : items) {
    if (!ItemHidden(id)) out.push_back(id);
  }
  return out;
}

}  // namespace lumbra::library
