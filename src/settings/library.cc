#include "settings/library.h"

#include <algorithm>

#include "settings/text.h"

namespace lumbra::settings {

std::chrono::hours LibraryBackup::Interval() const {
  return std::chrono::hours(Every == "week" ? 7 * 24 : 24);
}

int64_t LibraryBackup::Kept() const {
  return Keep == 3 || Keep == 5 || Keep == 10 ? Keep : 5;
}

std::pair<bool, bool> Library::TrustOf(std::string_view library_id,
                                       std::string_view path) const {
  for (const LibraryTrust& t : Trust) {
    if (t.ID == library_id && t.Path == path) return {t.Trusted, true};
  }
  return {false, false};
}

std::optional<LibraryMirror> Library::MirrorOf(std::string_view library_id) const {
  for (const LibraryMirror& m : Mirrors) {
    if (m.Library == library_id) return m;
  }
  return std::nullopt;
}

LibraryBackup Library::BackupOf(std::string_view library_id) const {
  for (const LibraryBackup& b : Backups) {
    if (b.Library == library_id) return b;
  }
  LibraryBackup fresh;
  fresh.Library = std::string(library_id);
  fresh.Every = "day";
  fresh.Keep = 5;
  return fresh;
}

int64_t Library::TrashKeep() const {
  if (TrashDays == 0) return 30;
  if (TrashDays < 0) return 0;
  return TrashDays;
}

void Library::Touch(std::string_view id_view, std::string_view name,
                    std::string_view path_view, core::Time opened_at) {
  // The arguments may point into Recent itself: copy them before erasing.
  const std::string id(id_view), path(path_view);
  RecentLibrary entry{id, std::string(name), path, opened_at};
  std::erase_if(Recent, [&](const RecentLibrary& r) {
    return r.Path == path || (!id.empty() && r.ID == id);
  });
  Recent.insert(Recent.begin(), std::move(entry));
  if (Recent.size() > kMaxRecent) Recent.resize(kMaxRecent);
}

void Library::Forget(std::string_view path_view) {
  const std::string path(path_view);
  std::erase_if(Recent, [&](const RecentLibrary& r) { return r.Path == path; });
  if (Current == path) Current.clear();
}

void Library::SetTrust(std::string_view id_view, std::string_view path_view,
                       bool trusted, core::Time at) {
  const std::string id(id_view), path(path_view);
  std::erase_if(Trust, [&](const LibraryTrust& t) {
    return t.ID == id && t.Path == path;
  });
  Trust.insert(Trust.begin(), LibraryTrust{id, path, trusted, at});
  if (Trust.size() > kMaxTrust) Trust.resize(kMaxTrust);
}

void Library::MoveTrust(std::string_view id_view, std::string_view old_view,
                        std::string_view new_view) {
  const std::string id(id_view), old_path(old_view), new_path(new_view);
  for (LibraryTrust& t : Trust) {
    if (t.ID == id && t.Path == old_path) t.Path = new_path;
  }
}

void Library::SetMirror(std::string_view library_view, const LibraryMirror& mirror) {
  // The arguments may point into Mirrors itself: copy them before erasing.
  const std::string library_id(library_view);
  LibraryMirror copy = mirror;
  std::erase_if(Mirrors,
                [&](const LibraryMirror& m) { return m.Library == library_id; });
  if (!copy.Library.empty()) Mirrors.push_back(std::move(copy));
}

void Library::SetBackup(const LibraryBackup& backup) {
  LibraryBackup copy = backup;  // backup may be an element of Backups
  std::erase_if(Backups,
                [&](const LibraryBackup& b) { return b.Library == copy.Library; });
  if (!copy.Library.empty()) Backups.push_back(std::move(copy));
}

void Library::UpdateBackup(std::string_view library_view,
                           const std::function<void(LibraryBackup&)>& change) {
  const std::string library_id(library_view);
  LibraryBackup b = BackupOf(library_id);
  if (change) change(b);
  b.Library = library_id;
  SetBackup(b);
}

namespace internal {

void NormalizeLibrary(Library& l) {
  std::erase_if(l.Backups, [](const LibraryBackup& b) { return b.Library.empty(); });
  for (LibraryBackup& b : l.Backups) {
    b.Every = OneOf(b.Every, {"day", "week"}, "day");
    if (b.Keep != 3 && b.Keep != 5 && b.Keep != 10) b.Keep = 5;
    b.Folder = std::string(TrimSpace(b.Folder));
    if (b.Failures < 0) b.Failures = 0;
  }
  // Any negative count is "never": a hand-edited -5 must not become the
  // 30 days of the default and empty a Trash its user meant to keep.
  const int64_t days = l.TrashDays;
  if (days < 0) {
    l.TrashDays = -1;
  } else if (days != 7 && days != 30 && days != 90) {
    l.TrashDays = 0;
  }
  l.Import = OneOf(l.Import, {"link"});
  l.Current = std::string(TrimSpace(l.Current));
  std::erase_if(l.Recent, [](const RecentLibrary& r) {
    return TrimSpace(r.Path).empty();
  });
  if (l.Recent.size() > kMaxRecent) l.Recent.resize(kMaxRecent);
}

}  // namespace internal
}  // namespace lumbra::settings
