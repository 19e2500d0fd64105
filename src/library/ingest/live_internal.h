// The Live Photo rules that an ingest follows: which half a file is, the
// content identifier read from it, the partner half already in the library,
// and the joining of a motion file to its still.
//
// Reading a content identifier needs the media tools; they install their
// reader with SetLiveReader. Until one is installed no file carries an
// identifier, so nothing pairs.
#ifndef LUMBRA_LIBRARY_INGEST_LIVE_INTERNAL_H_
#define LUMBRA_LIBRARY_INGEST_LIVE_INTERNAL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

class Library;
struct IngestOptions;

// The halves of a Live Photo.
inline constexpr int kNoHalf = 0;
inline constexpr int kStillHalf = 1;
inline constexpr int kMotionHalf = 2;

// How long after a half came in its partner may still join it.
inline constexpr int64_t kLivePairWindowMS = 600'000;
// The most candidates a partner search looks at.
inline constexpr int kLivePartnerRows = 8;

// The error of a file of the right kind that carries no content identifier:
// "livephoto: no content identifier".
extern const core::Error ErrNoContentID;

// What a reader found in a file.
struct LiveInfo {
  int Half = kNoHalf;
  std::string ContentID;
  double Duration = 0;  // seconds, of a motion file

  bool operator==(const LiveInfo&) const = default;
};

// Reads a file's half, content identifier and duration. A file without an
// identifier gives ErrNoContentID (with the duration in `info` when known).
using LiveReader =
    std::function<core::Result<void>(std::string_view path, LiveInfo* info)>;

// Installs the reader; an empty function removes it. Safe while reads run.
void SetLiveReader(LiveReader reader);

// The half a file name stands for: kStillHalf for ".jpg", ".jpeg", ".heic"
// and ".heif", kMotionHalf for ".mov" (any letter case), else kNoHalf.
int liveKindOf(std::string_view name);

// What the ingest of path reads: when pairing is not refused by the options,
// the library pairs and the name is a half, the reader's answer; a file that
// cannot be read or has no identifier gives an empty identifier. Otherwise
// nothing.
LiveInfo liveHalf(const Library& lib, std::string_view path,
                  const IngestOptions& opts);

// The newest of at most 8 items out of the Trash with this identifier, no
// motion yet, added within the last 10 minutes, whose file name is the other
// half than `half`; on the writer connection. Failures: "live partner".
core::Result<std::optional<Item>> livePartner(Library& lib,
                                              const core::Context& ctx,
                                              std::string_view content_id,
                                              int half);

// The item that already holds a motion with this identifier, one out of the
// Trash first; on the writer connection. Failures: "live owner".
core::Result<std::optional<Item>> liveOwner(Library& lib,
                                            const core::Context& ctx,
                                            std::string_view content_id);

// The name of a motion file beside a still stored as still_rel: the
// reserved-name rule of storedName, then "-live" before the extension when
// the name equals still_rel ignoring letter case.
std::string liveName(std::string_view base, std::string_view still_rel);

// Reads the file with the installed reader. Without one: "livephoto: no
// reader: %w" (core::ErrNotSupported).
core::Result<void> readLive(std::string_view path, LiveInfo* info);

// A motion file given to its still: for a managed motion, a name in the
// still's folder, liveName (or a free variant of it when that is taken), is
// made for the file (a hard link, else a clone or copy) and returned,
// `*moved_to` set to the new path. The source stays where it is until the
// caller, once the rows naming the new name are committed, removes it with
// its folder, so that no instant leaves the file named by no row. For a
// linked one nothing is made and the absolute path is returned.
core::Result<std::string> moveMotion(const Library& lib,
                                     const std::string& path, bool managed,
                                     const Item& still, std::string* moved_to);

// The join of a motion item into a still: the statements to run in the
// still's transaction, the clean-up after they commit, and the undo of the
// file's move when they do not.
struct MotionJoin {
  std::vector<store::sqlitedb::Statement> statements;
  // Takes the motion item out of the vector index and removes its files.
  std::function<void()> after;
  std::function<void()> undo;   // removes the name made in the still's folder
};

// Gives the motion item's file a name beside the still (moveMotion) and the
// statements that set the still's live, live_id (the motion's, the still's
// own when the motion has none) and live_duration, copy the motion item's
// folder memberships to the still, and delete the motion item's row. A
// duration of 0 is read from the motion file. When the statements do not
// commit, undo leaves the motion file in its own item's folder alone.
core::Result<MotionJoin> joinMotion(Library& lib, const Item& still,
                                    const Item& motion);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_INGEST_LIVE_INTERNAL_H_
