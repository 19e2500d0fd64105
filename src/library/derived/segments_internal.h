// The library package's own helpers beside segments.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_SEGMENTS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_SEGMENTS_INTERNAL_H_

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "library/derived/segments.h"
#include "store/sqlitedb/args.h"

namespace lumbra::store::sqlitedb {
class Conn;
class Tx;
}  // namespace lumbra::store::sqlitedb

namespace lumbra::library {

// Refuses, before anything is written, what the store would refuse halfway:
// a blank fingerprint (checked only when there are segments), a vector of
// another length than kSegmentDim, a kind outside kSegmentKinds, a modality
// outside 0-2, a place that is not finite.
core::Result<void> checkSegments(std::string_view fingerprint,
                                 const std::vector<Segment>& segments);

// The id of the fingerprint text's row, adding it when it is new. Errors:
// "segments without a fingerprint: %w" for a blank text; "fingerprint".
core::Result<int64_t> fingerprintOn(store::sqlitedb::Tx& tx,
                                    std::string_view text);

// The coarse bytes of a vector: its first kCoarseDim numbers brought to unit
// length, in form "i8".
std::vector<uint8_t> coarseBytes(std::span<const float> vector);

// The insert statements of the segments[from, to) with ids first_id on: the
// segments rows, then their full vectors, two statements in all.
std::vector<store::sqlitedb::Statement> segmentInserts(
    const std::vector<Segment>& segments, size_t from, size_t to,
    int64_t first_id, int64_t rid, int64_t fp, int64_t created_ms);

// The ranges [from, to) of the batches that store n segments.
std::vector<std::pair<size_t, size_t>> segmentBatches(size_t n);

// The descriptive columns of the segments with these ids, by id, read on
// conn. No ids: an empty map, no query. Failures: "segments".
core::Result<std::map<int64_t, SegmentInfo>> segmentInfos(
    store::sqlitedb::Conn& conn, const core::Context& ctx,
    const std::vector<int64_t>& ids);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_SEGMENTS_INTERNAL_H_
