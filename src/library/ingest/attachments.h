// The attachments of an item: files that belong to it beside its file (a
// saved page's cover picture "cover.jpg", its article text "article.txt"),
// kept in <lib>/items/<id>/attachments, and the process-wide locks that keep
// two writers of one item's attachments apart.
#ifndef LUMBRA_LIBRARY_INGEST_ATTACHMENTS_H_
#define LUMBRA_LIBRARY_INGEST_ATTACHMENTS_H_

#include <functional>
#include <string>
#include <string_view>

namespace lumbra::library {

class Library;

// The attachments folder that stands for one that may not be used, below
// the library folder. It is never created.
inline constexpr std::string_view kAttachmentsPlaceholder =
    "items/.invalid/attachments";

// The item's attachments folder, <lib>/items/<id>/attachments, whether it
// exists or not; the placeholder <lib>/items/.invalid/attachments when the
// id is no path element or a symbolic link lies on the way below
// <lib>/items. Never fails.
std::string AttachmentsDir(const Library& lib, std::string_view id);

// Locks the mutex of the item's attachments folder (one of 64 shared by the
// process, chosen by the folder's path) and returns the function that
// unlocks it. Two items may share a mutex: never take a second attachments
// lock while holding one.
std::function<void()> LockAttachments(const Library& lib, std::string_view id);

// The attachment `name` beside a file: the file's folder, "attachments" and
// the name, when that is a regular file itself (a final symbolic link is not
// followed); else "". An empty file path, or a name that is not one plain
// file name, gives "".
std::string AttachmentOf(std::string_view file_path, std::string_view name);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_ATTACHMENTS_H_
