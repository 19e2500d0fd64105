// Library search: the scope and filter words as the engine's restriction,
// the engine's configuration, and the hits read back as items with their
// reasons and places.
#include "library/derived/search.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/strings.h"
#include "library/catalogue/query.h"
#include "library/derived/place_internal.h"
#include "library/derived/search_internal.h"
#include "library/derived/vector_store.h"
#include "library/derived/segments_internal.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row_internal.h"
#include "rules/syntax.h"
#include "search/colour.h"
#include "search/fine.h"
#include "search/holds.h"
#include "search/keywords.h"
#include "search/text.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using SearchClock = std::chrono::steady_clock;

std::chrono::nanoseconds since(SearchClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SearchClock::now() -
                                                              start);
}

// The colour score at which a hit counts "color" among its reasons (the
// engine's colour gate).
constexpr double kColorReason = 0.35;

// "<column> IN (?, ?, ...)" (or NOT IN) of the values.
void inList(std::vector<std::string>& conds, sqlitedb::Args& args,
            std::string_view column, std::string_view op,
            const std::vector<std::string>& values) {
  if (values.empty()) return;
  std::string marks;
  for (size_t i = 0; i < values.size(); ++i) {
    marks += i ? ", ?" : "?";
    args.emplace_back(values[i]);
  }
  conds.push_back(std::string(column) + std::string(op) + "(" + marks + ")");
}

constexpr std::string_view kTagCond =
    "id IN (SELECT x.item_id FROM item_tags x JOIN tags t ON t.id = x.tag_id "
    "WHERE t.name = ? AND x.state = 'accepted')";

constexpr std::string_view kFolderCond =
    "id IN (SELECT item_id FROM item_folders WHERE folder_id IN (WITH "
    "RECURSIVE want(v) AS (SELECT ?),\n"
    "  fp(id, path) AS (SELECT id, name FROM folders WHERE parent_id IS NULL\n"
    "    UNION ALL SELECT f.id, fp.path || '/' || f.name FROM folders f JOIN "
    "fp ON f.parent_id = fp.id),\n"
    "  sub(id) AS (SELECT f.id FROM folders f, want WHERE f.name = want.v "
    "COLLATE NOCASE OR f.id IN (SELECT fp.id FROM fp, want WHERE fp.path = "
    "want.v COLLATE NOCASE)\n"
    "    UNION ALL SELECT f.id FROM folders f JOIN sub ON f.parent_id = "
    "sub.id)\n"
    "  SELECT id FROM sub))";

// The condition of a has-word, or nothing for a word it does not know.
std::optional<std::string_view> hasCond(std::string_view word) {
  if (word == "highlight") return "id IN (SELECT item_id FROM highlights)";
  if (word == "annotation") return "id IN (SELECT item_id FROM annotations)";
  return std::nullopt;
}

// The row ids that a "group_concat(rid)" statement yields.
core::Result<std::unordered_set<int32_t>> ridSet(search::DB& db,
                                                 const core::Context& ctx,
                                                 std::string_view sql,
                                                 const sqlitedb::Args& args) {
  auto rows = db.Rows(ctx, sql, args);
  if (!rows) return core::Fail(sqlitedb::Wrap("search", rows.error()));
  std::unordered_set<int32_t> out;
  for (int64_t v : search::ints(*rows)) out.insert(static_cast<int32_t>(v));
  return out;
}

// Item row id → the colour query's score of its palette, when above 0.
core::Result<search::ColorScores> paletteScores(sqlitedb::Conn& conn,
                                                const core::Context& ctx,
                                                const search::ColorQuery& q) {
  search::ColorScores out;
  int64_t rid = -1;
  std::vector<search::Lab> palette;
  auto flush = [&] {
    if (rid >= 0 && !palette.empty()) {
      double s = q.Score(palette);
      if (s > 0) out[static_cast<int32_t>(rid)] = s;
    }
    palette.clear();
  };
  auto r = eachRow(
      conn, ctx, "search: palettes",
      "SELECT i.rid, p.l, p.a, p.b, p.ratio, p.accent FROM palettes p JOIN "
      "items i ON i.id = p.item_id\n"
      "WHERE i.deleted_at IS NULL ORDER BY i.rid, p.rank",
      {}, [&](const sqlitedb::Row& row) {
        int64_t r = row.Int(0);
        if (r != rid) {
          flush();
          rid = r;
        }
        palette.push_back(search::Lab{row.Float(1), row.Float(2),
                                      row.Float(3), row.Float(4),
                                      row.Int(5) != 0});
      });
  if (!r) return core::Fail(r.error());
  flush();
  return out;
}

// Appends a reason unless it repeats the last one.
void addReason(std::vector<Reason>& reasons, std::string_view reason) {
  if (reasons.empty() || reasons.back() != reason) {
    reasons.emplace_back(reason);
  }
}

bool anyHolds(std::string_view field, const search::Parsed& parsed) {
  std::string text = search::NormalizeText(field);
  for (const search::Term& t : parsed.Terms) {
    if (search::holds(text, t)) return true;
  }
  return false;
}

// The reasons of one engine hit read back as `hit`.
std::vector<Reason> reasonsOf(const search::Hit& h, const SearchHit& hit,
                              bool on_meaning, const search::Parsed& parsed) {
  std::vector<Reason> out;
  if (on_meaning) {
    addReason(out, hit.SegKind == "transcript" ? "transcript" : "meaning");
  }
  if (h.Color >= kColorReason) addReason(out, "color");
  if (h.Word) {
    const Item& it = hit.Item;
    std::string source(
        core::TrimSpace(it.SourceURL + " " + it.SourceApp));
    const std::pair<std::string_view, std::string_view> fields[] = {
        {it.Name, "name"}, {it.TagsText, "tags"}, {it.Note, "note"},
        {source, "source"}};
    for (const auto& [text, reason] : fields) {
      if (anyHolds(text, parsed)) addReason(out, reason);
    }
    static constexpr std::string_view kSlots[] = {
        "", "ocr", "doc", "transcript", "caption", "web", "annotation",
        "chapter", "highlight"};
    for (int bit = 1; bit <= 8; ++bit) {
      if (h.Word->Slots & (1u << bit)) addReason(out, kSlots[bit]);
    }
  }
  return out;
}

// The engine's hits as items, in order; items gone meanwhile are dropped and
// positions count the kept ones. Positions in [from, to) are placed with one
// budget; the others get Unplaced when placement would find something.
core::Result<std::vector<SearchHit>> hydrate(
    Library& lib, const core::Context& ctx, const std::vector<search::Hit>& hits,
    int from, int to, const search::Parsed& parsed) {
  std::vector<SearchHit> out;
  if (hits.empty()) return out;
  sqlitedb::Conn& conn = internal::Reader(lib, ctx);
  std::string ids = "[";
  std::vector<int64_t> segs;
  for (size_t i = 0; i < hits.size(); ++i) {
    if (i) ids += ",";
    ids += std::to_string(hits[i].Item);
    if (hits[i].UseMeaning && hits[i].Meaning) {
      segs.push_back(hits[i].Meaning->Seg);
    }
  }
  ids += "]";
  std::unordered_map<int64_t, Item> items;
  auto r = eachRow(conn, ctx, "search",
                   selectItems() +
                       "FROM items WHERE rid IN (SELECT value FROM json_each(?))",
                   {sqlitedb::Value(ids)}, [&](const sqlitedb::Row& row) {
                     Item it = scanItem(row);
                     int64_t rid = it.Rid;
                     items.emplace(rid, std::move(it));
                   });
  if (!r) return core::Fail(r.error());
  auto infos = segmentInfos(conn, ctx, segs);
  if (!infos) return core::Fail(infos.error());

  int budget = 0;
  for (const search::Hit& h : hits) {
    auto it = items.find(h.Item);
    if (it == items.end()) continue;
    SearchHit hit;
    hit.Item = std::move(it->second);
    hit.Score = h.Score;
    if (h.Meaning) hit.Cos = h.Meaning->Cos;
    const bool on_meaning = h.UseMeaning && h.Meaning;
    if (on_meaning) {
      hit.Segment = h.Meaning->Seg;
      auto info = infos->find(h.Meaning->Seg);
      if (info != infos->end()) {
        hit.SegKind = info->second.Kind;
        hit.Loc = info->second.Loc;
        hit.LocEnd = info->second.LocEnd;
        hit.Excerpt = info->second.Excerpt;
      }
    }
    hit.Reasons = reasonsOf(h, hit, on_meaning, parsed);
    const int pos = static_cast<int>(out.size());
    if (pos >= from && pos < to) {
      place(lib, ctx, hit, &budget, parsed);
    } else {
      hit.Unplaced = needsPlace(hit, parsed);
    }
    out.push_back(std::move(hit));
  }
  return out;
}

// Lists the items of the restriction newest added first, at most limit,
// with an exact total.
core::Result<SearchResult> listFiltered(Library& lib, const core::Context& ctx,
                                        const search::Restrict& restrict,
                                        int limit, SearchResult res,
                                        SearchClock::time_point start) {
  sqlitedb::Conn& conn = internal::Reader(lib, ctx);
  sqlitedb::Args args = restrict.Args;
  args.emplace_back(int64_t{limit});
  auto r = eachRow(conn, ctx, "search",
                   selectItems() + "FROM items WHERE rid IN (" + restrict.SQL +
                       ") ORDER BY added_at DESC, rid DESC LIMIT ?",
                   args, [&](const sqlitedb::Row& row) {
                     SearchHit hit;
                     hit.Item = scanItem(row);
                     hit.Reasons = {"filter"};
                     res.Hits.push_back(std::move(hit));
                   });
  if (!r) return core::Fail(r.error());
  res.Total = static_cast<int>(res.Hits.size());
  if (res.Total == limit) {
    int64_t n = 0;
    auto c = eachRow(conn, ctx, "search",
                     "SELECT count(*) FROM items WHERE rid IN (" +
                         restrict.SQL + ")",
                     restrict.Args,
                     [&](const sqlitedb::Row& row) { n = row.Int(0); });
    if (!c) return core::Fail(c.error());
    res.Total = static_cast<int>(n);
  }
  res.Timings["total"] = since(start);
  return res;
}

}  // namespace

core::Result<std::optional<SearchVectors>> searchIndex(
    Library& lib, const core::Context& ctx) {
  auto snap = vectorIndex(lib, ctx);
  if (!snap) return core::Fail(snap.error());
  if (*snap == nullptr) return std::optional<SearchVectors>();
  // The parts share the snapshot's life: a search keeps scanning the
  // snapshot it took while later ones are made.
  const std::shared_ptr<const VecSnap>& held = *snap;
  SearchVectors v;
  v.Index = std::shared_ptr<const search::Index>(held, &held->idx);
  v.Rows = std::shared_ptr<const search::ItemRows>(held, &held->rows);
  if (held->sample) {
    v.Sample = std::shared_ptr<const search::Sample>(held, &*held->sample);
  }
  return std::optional<SearchVectors>(std::move(v));
}

sqlitedb::Statement filterConditions(const search::Filter& f, core::Time now) {
  std::vector<std::string> conds;
  sqlitedb::Args args;
  inList(conds, args, "kind", " IN ", f.Kinds);
  inList(conds, args, "kind", " NOT IN ", f.NotKinds);
  inList(conds, args, "ext", " IN ", f.Exts);
  inList(conds, args, "ext", " NOT IN ", f.NotExts);
  auto each = [&](const std::vector<std::string>& words, std::string_view cond,
                  bool negated) {
    for (const std::string& w : words) {
      conds.push_back((negated ? "NOT " : "") + std::string(cond));
      args.emplace_back(w);
    }
  };
  each(f.Tags, kTagCond, false);
  each(f.NotTags, kTagCond, true);
  each(f.Folders, kFolderCond, false);
  each(f.NotFolders, kFolderCond, true);
  for (const std::string& w : f.Has) {
    if (auto c = hasCond(w)) conds.emplace_back(*c);
  }
  for (const std::string& w : f.NotHas) {
    if (auto c = hasCond(w)) conds.push_back("NOT " + std::string(*c));
  }
  if (!f.RatingOp.empty()) {
    conds.push_back("rating " + f.RatingOp + " ?");
    args.emplace_back(int64_t{f.Rating});
  }
  if (f.AddedWithin.count() > 0) {
    conds.emplace_back("added_at >= ?");
    args.emplace_back(core::UnixMilli(
        now - std::chrono::duration_cast<core::Time::duration>(f.AddedWithin)));
  }
  if (f.AddedSince && *f.AddedSince != core::Time{}) {
    conds.emplace_back("added_at >= ?");
    args.emplace_back(core::UnixMilli(*f.AddedSince));
  }
  sqlitedb::Statement out;
  for (size_t i = 0; i < conds.size(); ++i) {
    if (i) out.sql += " AND ";
    out.sql += conds[i];
  }
  out.args = std::move(args);
  return out;
}

SearchScope scopeSQL(const Query& scope, ArchiveScope requested,
                     const search::Filter& filter, core::Time now) {
  SearchScope out;
  ArchiveScope archived = scope.Archived;
  if (filter.Archived > 0) {
    archived = ArchiveOnly;
  } else if (filter.Archived < 0) {
    archived = ArchiveExclude;
  } else if (archived == ArchiveExclude && requested == ArchiveInclude) {
    archived = ArchiveInclude;
  }
  Query q = scope;
  q.Sort.clear();
  q.Asc = false;
  q.Limit = 0;
  q.Offset = 0;
  q.now = now;
  q.Archived = archived;
  sqlitedb::Statement where = q.where();
  sqlitedb::Statement filt = filterConditions(filter, now);
  const bool scope_args = !where.args.empty();
  if (!filt.sql.empty()) {
    where.sql += " AND " + filt.sql;
    for (auto& a : filt.args) where.args.push_back(std::move(a));
  }
  out.Restrict.SQL = "SELECT rid FROM items" + where.sql;
  out.Restrict.Args = std::move(where.args);
  out.Archived = archived;
  out.AllLive = !scope_args && filt.sql.empty() &&
                (!scope.Rule || scope.Rule->Empty()) && !scope.Trash &&
                !scope.Uncategorized && !scope.Untagged &&
                archived != ArchiveOnly;
  return out;
}

core::Result<SearchResult> Search(Library& lib, const core::Context& ctx,
                                  const SearchRequest& req) {
  const SearchClock::time_point start = SearchClock::now();
  const core::Time now = internal::Now(lib);
  SearchResult res;
  res.Parsed = search::Parse(req.Text, now);
  const search::Parsed& parsed = res.Parsed;
  search::ConnDB db(internal::Reader(lib, ctx));

  SearchScope scope = scopeSQL(req.Scope, req.Archived, parsed.Filter, now);
  std::optional<search::ColorQuery> color = search::ParseColor(parsed.Text);
  const int limit = req.Limit <= 0 ? kSearchLimit : req.Limit;

  if (parsed.Terms.empty() && !req.Vector && !color) {
    if (parsed.Filter.Empty()) return res;
    return listFiltered(lib, ctx, scope.Restrict, limit, std::move(res),
                        start);
  }

  search::Engine engine;
  engine.DB = &db;

  search::Request ask;
  ask.Parsed = parsed;
  ask.Limit = limit;
  if (req.Vector) ask.Vector = *req.Vector;

  std::unordered_set<int32_t> excluded;
  if (scope.AllLive) {
    std::string sql =
        scope.Archived == ArchiveInclude
            ? "SELECT group_concat(rid) FROM items WHERE deleted_at IS NOT NULL"
            : "SELECT group_concat(rid) FROM (SELECT rid FROM items WHERE "
              "deleted_at IS NOT NULL\n"
              "  UNION ALL SELECT rid FROM items WHERE deleted_at IS NULL AND "
              "archived_at > 0)";
    auto set = ridSet(db, ctx, sql, {});
    if (!set) return core::Fail(set.error());
    excluded = std::move(*set);
    engine.Live = [&excluded](int32_t rid) { return !excluded.contains(rid); };
  } else {
    ask.Restrict = scope.Restrict;
  }

  std::unordered_map<int32_t, std::string> kinds;
  if (!parsed.Hints.empty()) {
    for (const auto& [kind, on] : parsed.Hints) {
      if (!on) continue;
      auto set = ridSet(db, ctx,
                        "SELECT group_concat(rid) FROM items WHERE kind = ?",
                        {sqlitedb::Value(kind)});
      if (!set) return core::Fail(set.error());
      for (int32_t rid : *set) kinds[rid] = kind;
    }
    engine.Kind = [&kinds](int32_t rid) {
      auto it = kinds.find(rid);
      return it == kinds.end() ? std::string() : it->second;
    };
  }

  std::optional<SearchVectors> vectors;
  if (req.Vector) {
    auto v = searchIndex(lib, ctx);
    if (!v) return core::Fail(v.error());
    vectors = std::move(*v);
    if (vectors && vectors->Index) {
      engine.Index = vectors->Index.get();
      engine.Rows = vectors->Rows.get();
      engine.Sample = vectors->Sample.get();
      if (vectors->Sample) {
        engine.Fine = search::FineFromDB(*vectors->Index, db, "seg_id", "vec",
                                         "segment_vec768", "f16");
      }
    }
  }

  if (color) {
    SearchClock::time_point t = SearchClock::now();
    auto scores = paletteScores(internal::Reader(lib, ctx), ctx, *color);
    if (!scores) return core::Fail(scores.error());
    ask.Colors = std::move(*scores);
    res.Timings["colors"] = since(t);
  }

  search::Timings timings;
  auto found = engine.Search(ctx, ask, timings);
  if (!found) return core::Fail(sqlitedb::Wrap("search", found.error()));
  for (auto& [stage, took] : timings) res.Timings[stage] = took;

  SearchClock::time_point t = SearchClock::now();
  const int from = std::max(req.PlaceFrom, 0);
  const int to = req.Place < 0 ? from
                               : from + (req.Place == 0 ? kPlaceWindow
                                                        : req.Place);
  auto hits = hydrate(lib, ctx, found->Hits, from, to, parsed);
  if (!hits) return core::Fail(hits.error());
  res.Hits = std::move(*hits);
  const int n = static_cast<int>(res.Hits.size());
  res.Capped = found->Words >= engine.FTS.MaxItems;
  res.Total = std::max(
      n, n + found->Total - static_cast<int>(found->Hits.size()));
  res.Timings["hydrate"] = since(t);
  res.Timings["total"] = since(start);
  return res;
}

core::Result<SearchResult> SearchOrList(
    Library& lib, const core::Context& ctx, std::string_view text, Query scope,
    std::optional<std::vector<float>> vector, int limit,
    ArchiveScope archived) {
  if (core::TrimSpace(text).empty() && scope.Rule) {
    scope.Limit = limit;
    auto items = Items(lib, ctx, std::move(scope));
    if (!items) return core::Fail(items.error());
    SearchResult res;
    for (Item& it : *items) {
      SearchHit hit;
      hit.Item = std::move(it);
      hit.Reasons = {"filter"};
      res.Hits.push_back(std::move(hit));
    }
    res.Total = static_cast<int>(res.Hits.size());
    return res;
  }
  SearchRequest req;
  req.Text = std::string(text);
  req.Scope = std::move(scope);
  req.Vector = std::move(vector);
  req.Limit = limit;
  req.Archived = archived;
  return Search(lib, ctx, req);
}

std::pair<std::string, Query> SearchFilters(std::string_view text,
                                            Query query) {
  rules::SplitResult split = rules::Split(text);
  if (!split.Rule.Rules.empty()) {
    if (!query.Rule) {
      query.Rule = std::move(split.Rule);
    } else {
      rules::Rule group;
      group.Match = "all";
      group.Rules = {std::move(*query.Rule), std::move(split.Rule)};
      query.Rule = std::move(group);
    }
  }
  return {std::string(core::TrimSpace(split.Rest)), std::move(query)};
}

}  // namespace lumbra::library
