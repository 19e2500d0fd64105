// An item folder whose item.json is there but cannot be read (too large, a
// failing disk, not JSON): the item is kept. Its item.json is copied into
// backup/ first; the item takes its rows from the old database when that
// knows it, else it is made again from the largest file in its folder.
#include "library/upkeep/repair_unread_internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "atomicfile/file.h"
#include "atomicfile/write.h"
#include "contenthash/contenthash.h"
#include "core/format.h"
#include "core/log.h"
#include "core/utf8.h"
#include "library/copydb.h"
#include "library/model/kinds.h"
#include "library/model/kinds_internal.h"
#include "library/model/names.h"
#include "library/model/names_internal.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {

namespace {

core::Time fileTime(const struct timespec& ts) {
  return core::FromUnixMilli(static_cast<int64_t>(ts.tv_sec) * 1000 +
                             ts.tv_nsec / 1'000'000);
}

// The largest regular file directly in folder, leaving out item.json and
// hidden files (temporary files among them); the first by name of equals.
std::optional<std::string> largestFile(const std::string& folder) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::pair<std::string, int64_t>> files;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name.front() == '.' || name == kItemJSON) continue;
    struct stat st;
    if (::lstat((folder + "/" + name).c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    files.emplace_back(std::move(name), static_cast<int64_t>(st.st_size));
  }
  ::closedir(d);
  if (files.empty()) return std::nullopt;
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return files.front().first;
}

// The item's name from its file's name: the name without its extension,
// the whole name when that leaves nothing.
std::string nameOfFile(std::string_view base) {
  size_t dot = base.rfind('.');
  std::string name = cleanNameLogged(
      "item", dot == std::string_view::npos ? base : base.substr(0, dot),
      kItemNameLimit);
  if (name.empty()) name = cleanNameLogged("item", base, kItemNameLimit);
  return name;
}

}  // namespace

std::string unreadCopyPath(std::string_view dir, std::string_view stamp,
                           std::string_view id) {
  return std::string(dir) + "/" + std::string(kBackupDir) + "/kov-unread-" +
         std::string(stamp) + "-" + std::string(id) + ".json";
}

core::Result<void> keepUnread(std::string_view dir, std::string_view stamp,
                              std::string_view id) {
  const std::string source = std::string(dir) + "/items/" + std::string(id) +
                             "/" + std::string(kItemJSON);
  const std::string target = unreadCopyPath(dir, stamp, id);
  atomicfile::WriteOptions opts;
  opts.flush = atomicfile::FullSync;
  opts.flush_folder = true;
  if (auto r = atomicfile::Copy(source, target, 0644, opts); !r) {
    return core::Fail(core::Errorf("library: repair: keeping %s: %w", source,
                                   r.error()));
  }
  return {};
}

Item itemFromFolder(const core::Context& ctx, std::string_view dir,
                    std::string_view id, core::Time now) {
  const std::string folder = std::string(dir) + "/items/" + std::string(id);
  Item it;
  it.ID = std::string(id);
  it.Storage = std::string(kManaged);
  it.AddedAt = now;
  it.UpdatedAt = now;
  auto file = largestFile(folder);
  if (!file) {
    // Nothing is left of the item but its folder: it stays, missing, for
    // the user to see and remove.
    it.Kind = std::string(kKindOther);
    it.Name = std::string(id);
    it.Missing = true;
    return it;
  }
  const std::string path = folder + "/" + *file;
  Detection kind = Detect(path);
  it.Kind = kind.Kind;
  it.MIME = kind.MIME;
  it.Ext = extOf(*file);
  it.FileName = core::ToValidUTF8(*file);
  it.Name = nameOfFile(*file);
  it.RelPath = *file;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    it.Size = st.st_size;
    it.FileMTime = fileTime(st.st_mtim);
  }
  if (auto h = contenthash::HashFile(ctx, path)) {
    it.Hash = *h;
  } else {
    core::Log(core::kWarning,
              core::Sprintf("library: repair: hashing %s: %v", path, h.error()));
  }
  return it;
}

}  // namespace lumbra::library
