// Storing and reading the segments of items and their vectors.
#include "library/derived/segments.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/derived/segments_internal.h"
#include "library/derived/vectors_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "search/vecbytes.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

constexpr std::string_view kSegmentsLabel = "segments";

// The full vector of a stored row: a blob of 2 * kSegmentDim bytes in form
// "f16"; nothing for any other value.
std::optional<std::vector<float>> decodeFullVector(const sqlitedb::Value& v) {
  const auto* bytes = std::get_if<sqlitedb::Bytes>(&v.data());
  if (bytes == nullptr) return std::nullopt;
  std::vector<float> out(kSegmentDim);
  if (!search::Decode(out, *bytes, "f16")) return std::nullopt;
  return out;
}

// Calls fn on leaving the scope.
template <typename F>
class MarkOnExit {
 public:
  explicit MarkOnExit(F fn) : fn_(std::move(fn)) {}
  MarkOnExit(const MarkOnExit&) = delete;
  MarkOnExit& operator=(const MarkOnExit&) = delete;
  ~MarkOnExit() { fn_(); }

 private:
  F fn_;
};

// "substr(f.text, 1, ?) = ?" and its arguments: the space's length in
// characters, as substr counts them, and the space.
sqlitedb::Args segmentSpaceArgs(std::string_view space) {
  return {static_cast<int64_t>(core::RuneCount(space)), sqlitedb::Value(space)};
}

}  // namespace

core::Result<void> checkSegments(std::string_view fingerprint,
                                 const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (s.Vector.size() != kSegmentDim) {
      return core::Fail(core::Errorf("segment of %d dimensions: %w",
                                     s.Vector.size(), core::ErrInvalidRequest));
    }
    if (std::find(kSegmentKinds.begin(), kSegmentKinds.end(), s.Kind) ==
        kSegmentKinds.end()) {
      return core::Fail(
          core::Errorf("segment kind %q: %w", s.Kind, core::ErrInvalidRequest));
    }
    if (s.Modality < 0 || s.Modality > 2) {
      return core::Fail(core::Errorf("segment modality %d: %w", s.Modality,
                                     core::ErrInvalidRequest));
    }
    if (!std::isfinite(s.Loc) || !std::isfinite(s.LocEnd)) {
      return core::Fail(
          core::Errorf("segment at %v: %w", s.Loc, core::ErrInvalidRequest));
    }
  }
  if (core::TrimSpace(fingerprint).empty()) {
    return core::Fail(core::Errorf("segments without a fingerprint: %w",
                                   core::ErrInvalidRequest));
  }
  return {};
}

core::Result<int64_t> fingerprintOn(sqlitedb::Tx& tx, std::string_view text) {
  if (core::TrimSpace(text).empty()) {
    return core::Fail(core::Errorf("segments without a fingerprint: %w",
                                   core::ErrInvalidRequest));
  }
  auto rows = tx.Query(
      "INSERT INTO fingerprints (text) VALUES (?) ON CONFLICT (text) DO "
      "UPDATE SET text = excluded.text RETURNING id",
      {sqlitedb::Value(text)});
  if (!rows) return core::Fail(sqlitedb::Wrap("fingerprint", rows.error()));
  if (rows->rows.empty()) {
    return core::Fail(core::Errorf("fingerprint: no id returned"));
  }
  return sqlitedb::AsInt(rows->rows[0][0]);
}

std::vector<uint8_t> coarseBytes(std::span<const float> vector) {
  std::vector<float> head(vector.begin(),
                          vector.begin() + std::min(vector.size(), kCoarseDim));
  search::UnitLength(head);
  return search::EncodeI8(head);
}

std::vector<std::pair<size_t, size_t>> segmentBatches(size_t n) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t from = 0; from < n; from += kSegmentBatch) {
    out.emplace_back(from, std::min(n, from + kSegmentBatch));
  }
  return out;
}

std::vector<sqlitedb::Statement> segmentInserts(
    const std::vector<Segment>& segments, size_t from, size_t to,
    int64_t first_id, int64_t rid, int64_t fp, int64_t created_ms) {
  sqlitedb::Statement rows{
      "INSERT INTO segments (id, item_rid, kind, modality, loc, loc_end, "
      "excerpt, sets_scale, fp, budget, vec256, created_at) VALUES ",
      {}};
  sqlitedb::Statement vecs{"INSERT INTO segment_vec768 (seg_id, vec) VALUES ",
                           {}};
  for (size_t i = from; i < to; ++i) {
    const Segment& s = segments[i];
    const int64_t id = first_id + static_cast<int64_t>(i - from);
    if (i > from) {
      rows.sql += ",";
      vecs.sql += ",";
    }
    rows.sql += "(?,?,?,?,?,?,?,?,?,?,?,?)";
    vecs.sql += "(?,?)";
    rows.args.insert(
        rows.args.end(),
        {id, rid, sqlitedb::Value(s.Kind), s.Modality, s.Loc, s.LocEnd,
         sqlitedb::Value(s.Excerpt), int64_t{s.SetsScale ? 1 : 0}, fp, s.Budget,
         sqlitedb::Value(coarseBytes(s.Vector)), created_ms});
    vecs.args.insert(vecs.args.end(),
                     {id, sqlitedb::Value(search::EncodeF16(s.Vector))});
  }
  return {std::move(rows), std::move(vecs)};
}

core::Result<void> ReplaceSegments(Library& lib, const core::Context& ctx,
                                   std::string_view id,
                                   std::string_view fingerprint,
                                   const std::vector<Segment>& segments) {
  if (auto ok = checkSegments(fingerprint, segments); !ok) return ok;
  const auto batches = segmentBatches(segments.size());
  return internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    sqlitedb::Conn& db = internal::Writer(lib);
    auto found = db.Query(ctx, "SELECT rid FROM items WHERE id = ?",
                          {sqlitedb::Value(id)});
    if (!found)
      return core::Fail(sqlitedb::Wrap(kSegmentsLabel, found.error()));
    if (found->rows.empty()) {
      return core::Fail(core::Errorf("item %s: %w", id, core::ErrNotFound));
    }
    const int64_t rid = sqlitedb::AsInt(found->rows[0][0]);
    // Whatever happens from here, the vector index reads the item again.
    MarkOnExit mark([&] { changedVectors(lib, {rid}); });

    const int64_t created = core::UnixMilli(internal::Now(lib));
    int64_t fp = 0;
    int64_t next = 0;
    // The old segments go in the first batch's transaction, so that readers
    // never see the item without them and a failure keeps them.
    std::optional<core::Error> inner;
    auto first =
        db.InTransaction(ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto fail = [&](core::Error err) -> core::Result<void> {
            inner = err;
            return core::Fail(std::move(err));
          };
          auto made = fingerprintOn(tx, fingerprint);
          if (!made) return fail(made.error());
          fp = *made;
          auto gone = tx.Exec(
              "DELETE FROM segments WHERE item_rid = ? AND fp = ?", {rid, fp});
          if (!gone) return fail(sqlitedb::Wrap(kSegmentsLabel, gone.error()));
          auto max = tx.Query("SELECT coalesce(max(id), 0) FROM segments");
          if (!max) return fail(sqlitedb::Wrap(kSegmentsLabel, max.error()));
          next = sqlitedb::AsInt(max->rows[0][0]) + 1;
          if (batches.empty()) return {};
          for (const auto& st :
               segmentInserts(segments, batches[0].first, batches[0].second,
                              next, rid, fp, created)) {
            auto r = tx.Exec(st.sql, st.args);
            if (!r) return fail(sqlitedb::Wrap(kSegmentsLabel, r.error()));
          }
          return {};
        });
    if (!first) {
      if (inner) return core::Fail(*inner);
      return core::Fail(sqlitedb::Wrap(kSegmentsLabel, first.error()));
    }
    for (size_t b = 1; b < batches.size(); ++b) {
      const auto [from, to] = batches[b];
      auto r =
          db.Transaction(ctx, segmentInserts(segments, from, to,
                                             next + static_cast<int64_t>(from),
                                             rid, fp, created));
      if (!r) return core::Fail(sqlitedb::Wrap(kSegmentsLabel, r.error()));
    }
    return Ids();
  });
}

core::Result<void> SetSegments(Library& lib, const core::Context& ctx,
                               std::string_view id,
                               const std::vector<std::string>& kinds,
                               std::string_view fingerprint,
                               const std::vector<Segment>& segments) {
  if (kinds.empty()) {
    return core::Fail(
        core::WrapAs(core::ErrInvalidRequest, "segments: no kinds"));
  }
  if (!segments.empty()) {
    if (auto ok = checkSegments(fingerprint, segments); !ok) return ok;
  }
  InList in = inMarks(kinds);
  sqlitedb::Args args{sqlitedb::Value(id)};
  args.insert(args.end(), in.args.begin(), in.args.end());
  auto r = internal::Change(lib, ctx, 0, [&]() -> core::Result<Ids> {
    auto rows = internal::Writer(lib).Query(
        ctx,
        "DELETE FROM segments WHERE item_rid = (SELECT rid FROM items WHERE "
        "id = ?) AND kind IN " +
            in.marks + " RETURNING item_rid",
        args);
    if (!rows) return core::Fail(sqlitedb::Wrap(kSegmentsLabel, rows.error()));
    if (!rows->rows.empty()) {
      changedVectors(lib, {sqlitedb::AsInt(rows->rows[0][0])});
    }
    return Ids();
  });
  if (!r) return r;
  if (segments.empty()) return {};
  return ReplaceSegments(lib, ctx, id, fingerprint, segments);
}

core::Result<std::vector<SegmentVector>> ItemSegments(
    Library& lib, const core::Context& ctx, std::string_view id, int limit,
    const std::vector<std::string>& kinds) {
  std::string sql =
      "SELECT s.id, s.kind, s.modality, s.loc, f.text, s.budget, v.vec FROM "
      "segments s JOIN fingerprints f ON f.id = s.fp JOIN segment_vec768 v ON "
      "v.seg_id = s.id WHERE s.item_rid = (SELECT rid FROM items WHERE id = ?)";
  sqlitedb::Args args{sqlitedb::Value(id)};
  if (!kinds.empty()) {
    InList in = inMarks(kinds);
    sql += " AND s.kind IN " + in.marks;
    args.insert(args.end(), in.args.begin(), in.args.end());
  }
  sql += " ORDER BY s.kind, s.loc, s.id";
  if (limit > 0) {
    sql += " LIMIT ?";
    args.push_back(int64_t{limit});
  }
  std::vector<SegmentVector> out;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, kSegmentsLabel, sql, args,
                   [&](const sqlitedb::Row& row) {
                     auto vec = decodeFullVector(row.Get(6));
                     if (!vec) return;
                     out.push_back(SegmentVector{
                         .ID = row.Int(0),
                         .Kind = row.Text(1),
                         .Modality = static_cast<int>(row.Int(2)),
                         .Loc = row.Float(3),
                         .FP = row.Text(4),
                         .Budget = row.Int(5),
                         .Vector = std::move(*vec),
                     });
                   });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<std::vector<MemberVector>> FolderMemberVectors(
    Library& lib, const core::Context& ctx, std::string_view space,
    const std::vector<std::string>& kinds) {
  std::vector<MemberVector> out;
  if (kinds.empty()) return out;
  InList in = inMarks(kinds);
  sqlitedb::Args args = in.args;
  sqlitedb::Args prefix = segmentSpaceArgs(space);
  args.insert(args.end(), prefix.begin(), prefix.end());
  auto r = eachRow(
      internal::Reader(lib, ctx), ctx, "folder vectors",
      "SELECT m.folder_id, i.id, v.vec FROM item_folders m JOIN items i ON "
      "i.id = m.item_id JOIN segments s ON s.item_rid = i.rid JOIN "
      "fingerprints f ON f.id = s.fp JOIN segment_vec768 v ON v.seg_id = s.id "
      "WHERE i.deleted_at IS NULL AND s.sets_scale = 1 AND s.kind IN " +
          in.marks + " AND substr(f.text, 1, ?) = ?",
      args, [&](const sqlitedb::Row& row) {
        auto vec = decodeFullVector(row.Get(2));
        if (!vec) return;
        out.push_back({row.Text(0), row.Text(1), std::move(*vec)});
      });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<int64_t> SegmentCount(Library& lib, const core::Context& ctx,
                                   std::string_view space,
                                   const std::vector<std::string>& kinds) {
  std::string sql = "SELECT count(*) FROM segments s";
  std::vector<std::string> conds;
  sqlitedb::Args args;
  if (!space.empty()) {
    sql += " JOIN fingerprints f ON f.id = s.fp";
    conds.push_back("substr(f.text, 1, ?) = ?");
    sqlitedb::Args prefix = segmentSpaceArgs(space);
    args.insert(args.end(), prefix.begin(), prefix.end());
  }
  if (!kinds.empty()) {
    InList in = inMarks(kinds);
    conds.push_back("s.kind IN " + in.marks);
    args.insert(args.end(), in.args.begin(), in.args.end());
  }
  for (size_t i = 0; i < conds.size(); ++i) {
    sql += (i == 0 ? " WHERE " : " AND ") + conds[i];
  }
  int64_t n = 0;
  auto r = eachRow(internal::Reader(lib, ctx), ctx, kSegmentsLabel, sql, args,
                   [&](const sqlitedb::Row& row) { n = row.Int(0); });
  if (!r) return core::Fail(r.error());
  return n;
}

core::Result<std::map<int64_t, SegmentInfo>> segmentInfos(
    sqlitedb::Conn& conn, const core::Context& ctx,
    const std::vector<int64_t>& ids) {
  std::map<int64_t, SegmentInfo> out;
  if (ids.empty()) return out;
  auto r =
      eachRow(conn, ctx, kSegmentsLabel,
              "SELECT id, kind, loc, loc_end, excerpt FROM segments "
              "WHERE id IN " +
                  std::string(kJSONEach),
              {sqlitedb::Value(jsonList(ids))}, [&](const sqlitedb::Row& row) {
                SegmentInfo info{row.Int(0), row.Text(1), row.Float(2),
                                 row.Float(3), row.Text(4)};
                out[info.ID] = std::move(info);
              });
  if (!r) return core::Fail(r.error());
  return out;
}

std::string Excerpt(std::string_view text, size_t n) {
  std::string joined;
  for (std::string_view word : core::Fields(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (core::RuneCount(joined) <= n) return joined;
  return std::string(core::RunePrefix(joined, n)) + "\u2026";
}

}  // namespace lumbra::library
