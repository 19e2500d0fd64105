#include "library/item_files.h"
#include "library/item_files_internal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "atomicfile/errors.h"
#include "core/paths.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/model/clone.h"
#include "library/library.h"
#include "library/model/links.h"
#include "library/model/links_internal.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

namespace {

// The longest file name most Linux file systems take, in bytes.
constexpr size_t kNameMax = 255;

std::pair<std::string_view, std::string_view> splitDir(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The longest start of s within max bytes that ends between two characters.
std::string_view wholeChars(std::string_view s, size_t max) {
  size_t cut = 0;
  while (cut < s.size()) {
    size_t n = 0;
    core::DecodeRune(s.substr(cut), &n);
    if (n == 0) n = 1;
    if (cut + n > max) break;
    cut += n;
  }
  return s.substr(0, cut);
}

// name within kNameMax bytes: the stem cut and the extension (from the last
// "." past the first `keep` bytes) kept, or the whole name cut when the
// extension leaves no room for a character of the stem past those bytes.
std::string fitName(std::string_view name, size_t keep) {
  if (name.size() <= kNameMax) return std::string(name);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > keep) {
    std::string_view ext = name.substr(dot);
    if (ext.size() < kNameMax) {
      std::string_view stem =
          wholeChars(name.substr(0, dot), kNameMax - ext.size());
      if (stem.size() > keep) return std::string(stem) + std::string(ext);
    }
  }
  return std::string(wholeChars(name, kNameMax));
}

// Makes dest through its temporary path: removes whatever lies at
// partialPath(dest), has `make` write it there, then renames it to dest. On
// failure the temporary file is removed and nothing is left at dest.
template <typename T>
core::Result<T> throughPartial(
    const std::string& dest,
    const std::function<core::Result<T>(const std::string& tmp)>& make) {
  std::string tmp = partialPath(dest);
  ::unlink(tmp.c_str());
  core::Result<T> made = make(tmp);
  if (!made) {
    ::unlink(tmp.c_str());
    return made;
  }
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    core::Error err = atomicfile::PathError("rename", dest, errno);
    ::unlink(tmp.c_str());
    return core::Fail(err);
  }
  return made;
}

}  // namespace

std::string storedName(std::string_view base) {
  // item.json holds names as core::EncodeJSON writes them, each invalid byte
  // as U+FFFD (core::ToValidUTF8); the file takes that very name, so that a
  // row rebuilt from item.json names it.
  std::string name = core::ToValidUTF8(base);
  bool reserved = !name.empty() && name.front() == '.';
  for (std::string_view sidecar : {"item.json", "versions", "attachments"}) {
    reserved = reserved || core::EqualFoldASCII(name, sidecar);
  }
  if (reserved) name.insert(0, "_");
  return fitName(name, reserved ? 1 : 0);
}

std::string partialPath(std::string_view dest) {
  auto [dir, base] = splitDir(dest);
  std::string name = std::string(kPartialPrefix) + std::string(base);
  return std::string(dir) + std::string(wholeChars(name, kNameMax));
}

core::Result<void> cloneInto(const core::Context& ctx,
                             const std::string& source, const std::string& dest,
                             const DiskOps& ops) {
  return throughPartial<void>(dest, [&](const std::string& tmp) {
    return CloneFile(ctx, source, tmp, ops);
  });
}

core::Result<StoredCopy> copyInto(const core::Context& ctx,
                                  const std::string& source,
                                  const std::string& dest, bool no_follow,
                                  const DiskOps& ops) {
  return throughPartial<StoredCopy>(dest, [&](const std::string& tmp) {
    return CopyHashed(ctx, source, tmp, no_follow, ops);
  });
}

void removeThumb(const Library& lib, const Item& item) {
  std::string base = lib.ThumbBase(item.ID);
  ::unlink((base + ".jpg").c_str());
  ::unlink((base + ".png").c_str());
  if (!item.ThumbExt.empty() && item.ThumbExt.find('/') == std::string::npos) {
    ::unlink((base + "." + item.ThumbExt).c_str());
  }
  removeOwnThumb(lib, item.ID);
  removeHiThumbs(lib, item.ID);
}

void removeItemFiles(const Library& lib, std::string_view id) {
  if (!store::sqlitedb::ValidID(id)) return;
  std::error_code ec;
  std::filesystem::remove_all(lib.ItemDir(id), ec);
  std::string base = lib.ThumbBase(id);
  ::unlink((base + ".jpg").c_str());
  ::unlink((base + ".png").c_str());
  removeOwnThumb(lib, id);
  removeHiThumbs(lib, id);
}

void removeHiThumbs(const Library& lib, std::string_view id) {
  if (!store::sqlitedb::ValidID(id)) return;
  std::string thumb = lib.ThumbBase(id);
  auto [dir, base] = splitDir(thumb);
  std::string prefix = std::string(base) + ".hi-";
  DIR* d = ::opendir(std::string(dir).c_str());
  if (d == nullptr) return;
  std::vector<std::string> doomed;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    if (!endsWith(name, ".jpg") && !endsWith(name, ".png")) continue;
    std::string path = std::string(dir) + std::string(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      doomed.push_back(std::move(path));
    }
  }
  ::closedir(d);
  for (const auto& path : doomed) ::unlink(path.c_str());
}

std::string OwnThumbBase(const Library& lib, std::string_view id) {
  return lib.ThumbBase(id) + ".own";
}

void removeOwnThumb(const Library& lib, std::string_view id) {
  if (!store::sqlitedb::ValidID(id)) return;
  std::string base = OwnThumbBase(lib, id);
  ::unlink((base + ".jpg").c_str());
  ::unlink((base + ".png").c_str());
}

std::string CoverPath(const Library& lib, const Item& item) {
  if (!item.Cover.empty() && localPath(item.Cover)) {
    return core::Join(lib.ItemDir(item.ID), item.Cover);
  }
  return lib.FilePath(item);
}

}  // namespace lumbra::library
