// Thumbnails of any file from the desktop's thumbnailers: the freedesktop.org
// entries that name a program for a file's MIME type.
#ifndef LUMBRA_PLATFORM_THUMBNAILER_H_
#define LUMBRA_PLATFORM_THUMBNAILER_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "safeimage/picture.h"

namespace lumbra::platform {

// The representation types a caller may ask for (a bit set).
inline constexpr int kQLIcon = 1;
inline constexpr int kQLLowQualityThumbnail = 2;
inline constexpr int kQLThumbnail = 4;

// What QLThumbnailFile gives.
struct QLResult {
  std::optional<safeimage::Picture> Image;  // the thumbnail, on success
  int Type = 0;  // the representation made: 2 a thumbnail (0 icon, 1 low quality)
  std::string Err;          // why there is no picture; empty on success
  bool MainThread = false;  // the picture was read on the process's first thread
  std::string Queue;        // the thumbnailer that ran: its entry's file name
  uint64_t ThreadID = 0;    // the thread that read the picture
  std::chrono::nanoseconds Elapsed{0};  // from the call to the result or time-out
};

// A thumbnail of the file at path, about width × scale pixels across (a
// thumbnailer makes square-bounded pictures, so height is not passed on): the
// file's MIME type (its name and first bytes), the first thumbnailer entry
// that lists it (see internal::ThumbnailerFolders for the search order), run
// without a shell with its %i, %u, %o, %s (width × scale) and %% expanded,
// and the picture it writes, read within safeimage's default pixel limit. A
// PDF that no entry covers has its first page drawn by pdftoppm. The
// thumbnailer is killed with what it started when it outlives `timeout`
// (Err "timeout"). Never fails otherwise than through Err. Only thumbnails
// are made, whatever `types` asks for.
QLResult QLThumbnailFile(const std::string& path, int types,
                         std::chrono::nanoseconds timeout, double width,
                         double height, double scale);

}  // namespace lumbra::platform

#endif  // LUMBRA_PLATFORM_THUMBNAILER_H_
