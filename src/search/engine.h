// The search engine: one search of one library, where keyword matches,
// meaning similarities and colour scores meet in one ranking.
#ifndef LUMBRA_SEARCH_ENGINE_H_
#define LUMBRA_SEARCH_ENGINE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "search/db.h"
#include "search/fine.h"
#include "search/index.h"
#include "search/item_rows.h"
#include "search/keywords.h"
#include "search/parse.h"
#include "search/stats.h"

namespace lumbra::search {

// Time spent per stage of a search, by stage name.
using Timings = std::map<std::string, std::chrono::nanoseconds>;

// Item row id → colour score, 0 to 1.
using ColorScores = std::unordered_map<int32_t, double>;

// The weights and gates of the fusion. The defaults are the library's.
struct Params {
  double ZGate = 2.5;         // a meaning z at or above it admits an item
  double CoverageGate = 0.5;  // a keyword coverage at or above it admits one
  double WordWeight = 2;      // weight of the coverage (doubled for lookups)
  double KindBonus = 1;       // added when the item's kind is hinted
  double ColorGate = 0.35;    // a colour score at or above it admits one
  double ColorWeight = 2.5;   // weight of the colour score
  int RareWords = 10;  // when 1 to this many items cover every term, weak
                       // hits go below the others
  double SureZ = 4;    // a meaning z at or above it keeps a hit up
};

// What one search asks.
struct Request {
  search::Parsed Parsed;
  std::optional<search::Restrict> Restrict;  // the scope, when there is one
  // The query's meaning vector, empty when there is none: at least the
  // index's dimension and, when the fine stage runs, at least FineDim long.
  std::vector<float> Vector;
  std::optional<ColorScores> Colors;
  int Limit = 0;  // most hits returned; below 1 means 100
};

// The best meaning evidence of one item.
struct Meaning {
  int32_t Item = 0;
  int32_t Row = 0;  // the index row
  int64_t Seg = 0;  // the segment of that row
  double Z = 0;     // its z-score
  double Cos = 0;   // its raw similarity
  bool operator==(const Meaning&) const = default;
};

// Item row id → its best meaning evidence.
using BestTable = std::unordered_map<int32_t, Meaning>;

// One result of a search.
struct Hit {
  int32_t Item = 0;
  double Score = 0;  // the fused score
  std::optional<search::Meaning> Meaning;
  std::optional<WordMatch> Word;
  // The meaning evidence is worth showing: it reaches ZGate, or the item has
  // no keyword match.
  bool UseMeaning = false;
  double Color = 0;    // the colour score when above 0
  bool below = false;  // ranked after every hit without the flag
};

// The answer of a search.
struct Found {
  std::vector<Hit> Hits;  // best first, at most the limit
  int Total = 0;          // hits before the limit
  int Words = 0;          // keyword matches
};

// One search of one library: a record filled for the search and dropped
// afterwards. The pointed-to index, item rows, sample and database must stay
// unchanged and alive while Search runs.
struct Engine {
  search::DB* DB = nullptr;       // the library's reader; always set
  search::FTS FTS;                // keyword settings
  const search::Index* Index = nullptr;    // coarse vectors; set with a vector
  const search::ItemRows* Rows = nullptr;  // the index rows of each item
  search::Fine Fine;                       // full vectors of index rows
  int FineDim = 768;  // values per fine vector and of the query prefix
  const search::Sample* Sample = nullptr;  // the fine score sample
  int K = 500;                             // candidates of the coarse scan
  int Workers = 0;                         // scan tasks; 0 or less: per processor
  search::Params Params;
  // The kind name of an item, when the text hints at kinds; called on the
  // caller's task only.
  std::function<std::string(int32_t)> Kind;
  // Whether an item may be returned; called from several tasks at once.
  std::function<bool(int32_t)> Live;

  // Ranks the items for the request. Keyword matching runs on a thread of its
  // own beside the scan, and Search never returns while it runs. The stage
  // times ("filter", "scan", "rerank", "fine-scale", "words", "fuse",
  // "total") go into `timings`, also those gathered before an error.
  core::Result<Found> Search(const core::Context& ctx, const Request& req,
                             Timings& timings) const;

  // The candidates with their scores replaced by the dot product of their
  // full vectors (zeros when a segment has none) with the unit FineDim
  // prefix of `vector`.
  core::Result<std::vector<Cand>> rerank(const core::Context& ctx,
                                         std::span<const float> vector,
                                         const std::vector<Cand>& cands) const;
};

// Keeps in `best`, per item, the candidate of highest z-score (the earlier on
// equal ones).
void BestPerItem(const Index& index, const std::vector<Cand>& cands,
                 BestTable& best, const Scale& scale);

// Gives every keyword-matched item without an entry in `best` its live row of
// highest coarse z-score (the first on ties), from the scan's `scores`.
void AddCoarse(const Index& index, const ItemRows& rows,
               std::span<const float> scores,
               const std::vector<WordMatch>& words, BestTable& best,
               const Scale& scale);

// The hits that pass a gate, scored and sorted: hits not below before those
// below, higher score first, then ascending item row id; at most `limit`
// when it is positive.
std::vector<Hit> FuseColors(const BestTable& best,
                            const std::vector<WordMatch>& words,
                            const ColorScores* colors, const Params& params,
                            const std::function<std::string(int32_t)>& kind,
                            int limit, const Parsed& parsed);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_ENGINE_H_
