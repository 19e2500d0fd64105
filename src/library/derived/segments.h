// Segments: the pieces of items that search by meaning ranks (a picture, a
// page, a frame, a stretch of sound, a chunk of text, a caption, a note, a
// stretch of transcript), each with a 768-number vector from an embedding
// model. A segment's vector is stored twice: its first 256 numbers brought to
// unit length in form "i8" (segments.vec256, the coarse pass) and all 768 in
// form "f16" (segment_vec768). Each segment refers to the fingerprint text of
// how its vector was made; a vector space is the set of segments whose
// fingerprint begins with one model's part, and the in-memory vector index
// holds one space at a time (derived/vectors.h). Segments are derived data:
// no sidecar holds them.
#ifndef LUMBRA_LIBRARY_DERIVED_SEGMENTS_H_
#define LUMBRA_LIBRARY_DERIVED_SEGMENTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace lumbra::library {

class Library;

// The numbers of every segment vector, and of its coarse prefix.
inline constexpr size_t kSegmentDim = 768;
inline constexpr size_t kCoarseDim = 256;
// The most segments inserted by one transaction.
inline constexpr size_t kSegmentBatch = 200;

// The kinds of segment.
inline constexpr std::array<std::string_view, 9> kSegmentKinds = {
    "image", "page",    "page_image", "frame",     "audio",
    "chunk", "caption", "note",       "transcript"};

// A segment handed in for storing.
struct Segment {
  std::string Kind;
  int Modality = 0;           // 0 picture, 1 text, 2 sound
  double Loc = 0;             // a page number or seconds: where it starts
  double LocEnd = 0;          // and ends
  std::string Excerpt;        // a short text shown with it
  bool SetsScale = true;      // counts toward a query's score scale
  int64_t Budget = 0;         // the image token budget (70 or 140); 0 otherwise
  std::vector<float> Vector;  // kSegmentDim numbers
};

// A stored segment read back with its vector.
struct SegmentVector {
  int64_t ID = 0;
  std::string Kind;
  int Modality = 0;
  double Loc = 0;
  std::string FP;  // the fingerprint text
  int64_t Budget = 0;
  std::vector<float> Vector;  // kSegmentDim numbers
};

// The descriptive columns of a stored segment.
struct SegmentInfo {
  int64_t ID = 0;
  std::string Kind;
  double Loc = 0;
  double LocEnd = 0;
  std::string Excerpt;

  bool operator==(const SegmentInfo&) const = default;
};

// A vector of a folder's member.
struct MemberVector {
  std::string Folder;         // folder id
  std::string Item;           // item id
  std::vector<float> Vector;  // kSegmentDim numbers
};

// Replaces the item's segments of the kinds by these, made under the
// fingerprint: first every one is checked (ReplaceSegments' checks), then the
// item's segments of those kinds are deleted whatever their fingerprint, then
// the new ones are stored by ReplaceSegments. No segments: the kinds are
// only deleted. Errors: "segments: no kinds" (core::ErrInvalidRequest);
// ReplaceSegments'. A refused segment leaves the old ones in place.
core::Result<void> SetSegments(Library& lib, const core::Context& ctx,
                               std::string_view id,
                               const std::vector<std::string>& kinds,
                               std::string_view fingerprint,
                               const std::vector<Segment>& segments);

// Stores the segments as the item's segments of the fingerprint, replacing
// those it had: new ids above every id in use, consecutive in the given
// order, kSegmentBatch to a transaction (the old ones go in the first).
// The item is marked changed in the vector index whatever happens once its
// row is found. Errors, before anything is written: "segment of %d
// dimensions: %w", "segment kind %q: %w", "segment modality %d: %w",
// "segment at %v: %w" (a place that is not finite), "segments without a
// fingerprint: %w" (all core::ErrInvalidRequest); "item %s: %w"
// (core::ErrNotFound); database failures labelled "segments" or
// "fingerprint". A failed later batch leaves the earlier ones stored.
core::Result<void> ReplaceSegments(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view fingerprint,
                                   const std::vector<Segment>& segments);

// The item's segments that have a full vector, with it, ordered by kind,
// place and id; only the kinds given (none: all); at most limit (0 or less:
// no limit). Rows whose vector does not decode are left out. Failures:
// "segments".
core::Result<std::vector<SegmentVector>> ItemSegments(
    Library& lib, const core::Context& ctx, std::string_view id, int limit,
    const std::vector<std::string>& kinds);

// For each folder membership of an item outside the Trash, the vectors of
// its segments of the kinds (none: nothing) that set the scale and whose
// fingerprint begins with the space; in no particular order. Failures:
// "folder vectors".
core::Result<std::vector<MemberVector>> FolderMemberVectors(
    Library& lib, const core::Context& ctx, std::string_view space,
    const std::vector<std::string>& kinds);

// The number of segments whose fingerprint begins with the space (empty:
// all) and of the kinds (none: all), the Trash's included. Failures:
// "segments".
core::Result<int64_t> SegmentCount(Library& lib, const core::Context& ctx,
                                   std::string_view space,
                                   const std::vector<std::string>& kinds);

// The text with every run of white space made one space and the ends
// trimmed; when that holds more than n code points, its first n followed by
// "…".
std::string Excerpt(std::string_view text, size_t n);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SEGMENTS_H_
