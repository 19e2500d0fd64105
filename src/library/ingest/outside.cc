#include "library/ingest/outside.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "library/catalogue/fields_internal.h"
#include "library/ingest/linked.h"
#include "library/ingest/outside_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/links_internal.h"
#include "library/model/lists_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

// Folders of the system that hold its private data, with all they hold.
constexpr std::string_view kSensitiveRoots[] = {
    "/etc",  "/private", "/var",  "/Library/Keychains", "/proc",
    "/sys",  "/run",     "/root", "/boot",
};

// Removable volumes a user mounts: under "/run", yet no private data.
constexpr std::string_view kVolumeRoot = "/run/media";

// Folders of the home folder that hold the user's private data.
constexpr std::string_view kSensitiveHome[] = {
    "Library/Keychains",          "Library/Cookies",
    "Library/Mail",               "Library/Messages",
    "Library/Safari",             "Library/Application Support",
    "Library/Containers",         "Library/Group Containers",
    "Library/Accounts",           "Library/Calendars",
    "Library/IdentityServices",   "Library/Passes",
};

bool sensitiveInHome(const std::string& rel) {
  if (rel.empty() || rel.front() == '.') return true;
  for (std::string_view dir : kSensitiveHome) {
    if (core::WithinOrSame(dir, rel)) return true;
  }
  return false;
}

}  // namespace

std::string userHome() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return core::CleanPath(home);
  return "";
}

int Outside::Sensitive() const {
  int n = 0;
  for (const Place& p : Places) {
    if (p.Sensitive) n += p.Files;
  }
  return n;
}

bool Blocked(const Library& lib, const Item& item) {
  return item.Storage == kLinked && lib.Trust() != TrustGranted;
}

core::Result<std::vector<std::string>> OutsidePaths(
    Library& lib, const core::Context& ctx,
    const std::optional<std::vector<std::string>>& ids) {
  std::vector<std::string> out;
  if (ids && ids->empty()) return out;
  std::string items_in, versions_in;
  sqlitedb::Args args;
  if (ids) {
    items_in = " AND id IN " + std::string(kJSONEach);
    versions_in = " AND item_id IN " + std::string(kJSONEach);
    std::string list = jsonList(*ids);
    args = {sqlitedb::Value(list), sqlitedb::Value(list),
            sqlitedb::Value(list)};
  }
  auto r = internal::Reader(lib, ctx).QueryEach(
      ctx,
      "SELECT abs_path FROM items WHERE storage = 'linked'" + items_in +
          " UNION ALL SELECT live FROM items WHERE substr(live, 1, 1) = '/'" +
          items_in +
          " UNION ALL SELECT abs_path FROM versions WHERE storage = 'linked'" +
          versions_in,
      args, [&](const sqlitedb::Row& row) {
        std::string path = row.Text(0);
        if (linkedPath(path)) out.push_back(std::move(path));
        return core::Result<void>();
      });
  if (!r) return core::Fail(sqlitedb::Wrap("outside paths", r.error()));
  return out;
}

core::Result<Outside> OutsideOf(Library& lib, const core::Context& ctx) {
  auto paths = OutsidePaths(lib, ctx);
  if (!paths) return core::Fail(paths.error());
  return Places(*paths);
}

Outside Places(const std::vector<std::string>& paths) {
  std::set<std::string> seen;
  std::map<std::string, int> per_dir;
  for (const std::string& path : paths) {
    if (!linkedPath(path)) continue;
    std::string clean = core::CleanPath(path);
    if (!seen.insert(clean).second) continue;
    ++per_dir[core::Dir(clean)];
  }
  Outside out;
  out.Files = static_cast<int>(seen.size());
  for (const auto& [dir, files] : per_dir) {
    out.Places.push_back(Place{dir, files, SensitiveDir(dir)});
  }
  std::stable_sort(out.Places.begin(), out.Places.end(),
                   [](const Place& a, const Place& b) {
                     if (a.Sensitive != b.Sensitive) return a.Sensitive;
                     if (a.Files != b.Files) return a.Files > b.Files;
                     return a.Dir < b.Dir;
                   });
  return out;
}

bool SensitiveDir(std::string_view folder) {
  std::string dir = core::CleanPath(folder);
  std::string home = userHome();
  if (!home.empty() && home != "/") {
    auto [rel, inside] = core::Rel(home, dir);
    if (inside) return sensitiveInHome(rel);
  }
  if (core::WithinOrSame(kVolumeRoot, dir)) return false;
  for (std::string_view root : kSensitiveRoots) {
    if (core::WithinOrSame(root, dir)) return true;
  }
  return false;
}

core::Result<std::vector<Item>> RetryOutside(Library& lib,
                                             const core::Context& ctx) {
  auto items = LinkedItems(lib, ctx);
  if (!items || items->empty()) return items;
  std::vector<std::string> ids;
  for (const Item& item : *items) {
    if (auto err = ctx.Err()) return core::Fail(*err);
    ids.push_back(item.ID);
    if (auto r = CheckLinked(lib, ctx, item); !r) {
      core::Log(core::kWarning,
                core::Sprintf("library: %s: %v", item.ID, r.error()));
    }
  }
  if (auto r = retryOutside(lib, ctx, ids); !r) return core::Fail(r.error());
  return LinkedItems(lib, ctx);
}

}  // namespace lumbra::library
