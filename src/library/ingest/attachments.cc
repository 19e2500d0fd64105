#include "library/ingest/attachments.h"
#include "library/ingest/attachments_internal.h"

#include <sys/stat.h>

#include <array>
#include <mutex>

#include "core/paths.h"
#include "library/library.h"
#include "library/model/links_internal.h"

namespace lumbra::library {

namespace {

std::mutex& attachmentMutex(size_t index) {
  static std::array<std::mutex, kAttachmentLocks> locks;
  return locks[index];
}

}  // namespace

uint32_t fnv1a32(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

size_t attachmentLockIndex(std::string_view dir) {
  return fnv1a32(dir) & (kAttachmentLocks - 1);
}

std::string AttachmentsDir(const Library& lib, std::string_view id) {
  std::string dir = lib.ItemDir(id) + "/attachments";
  // A missing folder is fine (it is made when the first attachment comes);
  // a link on the way, or a path out of items/, is not.
  if (!noLinks(lib.Dir() + "/items", dir, false)) {
    return lib.Dir() + "/" + std::string(kAttachmentsPlaceholder);
  }
  return dir;
}

std::function<void()> LockAttachments(const Library& lib, std::string_view id) {
  std::mutex& mu = attachmentMutex(attachmentLockIndex(AttachmentsDir(lib, id)));
  mu.lock();
  return [&mu] { mu.unlock(); };
}

std::string AttachmentOf(std::string_view file_path, std::string_view name) {
  if (file_path.empty() || !core::OneName(name)) return "";
  std::string candidate =
      core::Join(core::Dir(file_path), "attachments/" + std::string(name));
  struct stat st;
  if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return candidate;
}

}  // namespace lumbra::library
