// Live Photo identifiers: the content identifier a Live Photo's still
// (HEIC or JPEG) and movie (MOV) share, and the movie's duration, read from
// the files' own structures (ISO boxes, JPEG segments, Exif and Apple's
// maker note, QuickTime metadata) without decoding any picture.
#ifndef LUMBRA_LIVEPHOTO_IDS_H_
#define LUMBRA_LIVEPHOTO_IDS_H_

#include <string_view>

#include "core/error.h"
#include "library/ingest/live_internal.h"

namespace lumbra::livephoto {

// "livephoto: no content identifier": the library store's own value, so
// that both compare equal.
inline const core::Error& ErrNoContentID = library::ErrNoContentID;

// The half a path names by its extension: library::kStillHalf for ".jpg",
// ".jpeg", ".heic" and ".heif", library::kMotionHalf for ".mov" (any case),
// else library::kNoHalf.
int KindOf(std::string_view path);

// Reads the half, content identifier and duration (seconds, of a movie) of
// the file at path into *info; the library store's Live Photo reader
// (library::SetLiveReader). A path of no half gives ErrNoContentID without
// opening the file; errors of the file itself come back unchanged; a file
// without an identifier gives ErrNoContentID, a movie's duration still
// filled in.
core::Result<void> Read(std::string_view path, library::LiveInfo* info);

}  // namespace lumbra::livephoto

#endif  // LUMBRA_LIVEPHOTO_IDS_H_
