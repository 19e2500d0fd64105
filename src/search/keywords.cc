#include "search/keywords.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "search/text.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::search {

namespace sqlitedb = store::sqlitedb;

namespace {

// A term of the search as keyword matching uses it.
struct term {
  std::string whole;        // the MATCH expression of the whole term
  double weight = 0;        // the sum of the weights of its grams
  std::vector<Gram> parts;  // its grams when it has two or more
};

// A term that matches only by its pairs apart counts this share of its
// weight.
constexpr double kLooseCredit = 0.8;

// Every slot must have its bit in WordMatch::Slots.
constexpr unsigned kMaxSlotBits = 5;
static_assert((uint64_t{1} << kMaxSlotBits) <= 8 * sizeof(WordMatch::Slots));

std::string joinOr(const std::vector<std::string>& exprs) {
  std::string out;
  for (size_t i = 0; i < exprs.size(); ++i) {
    if (i > 0) out.append(" OR ");
    out.append(exprs[i]);
  }
  return out;
}

}  // namespace

std::string bigramPhrase(std::string_view text) {
  std::string out;
  std::vector<std::string_view> run;  // the pending CJK characters
  auto flush = [&] {
    if (run.size() == 1) {
      out.push_back(' ');
      out.append(run.front()).push_back(' ');
    } else if (run.size() > 1) {
      for (size_t i = 0; i + 1 < run.size(); ++i) {
        out.push_back(' ');
        out.append(run[i]).append(run[i + 1]);
      }
      out.push_back(' ');
    }
    run.clear();
  };
  while (!text.empty()) {
    size_t n = 0;
    char32_t r = core::DecodeRune(text, &n);
    std::string_view ch = text.substr(0, n);
    if (IsCJK(r)) {
      run.push_back(ch);
    } else {
      flush();
      out.append(ch);
    }
    text.remove_prefix(n);
  }
  flush();
  std::string joined;
  joined.reserve(out.size());
  for (std::string_view token : core::Fields(out)) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(token);
  }
  return joined;
}

std::vector<int64_t> ints(const DBRows& rows) {
  if (rows.empty() || rows.front().empty()) return {};
  const sqlitedb::Value::Data& v = rows.front().front().data();
  if (const int64_t* n = std::get_if<int64_t>(&v)) return {*n};
  const std::string* text = std::get_if<std::string>(&v);
  if (text == nullptr || text->empty()) return {};
  std::vector<int64_t> out;
  std::string_view rest = *text;
  while (true) {
    size_t comma = rest.find(',');
    out.push_back(sqlitedb::ParseInt(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

std::string FTS::Phrase(std::string_view text, bool prefix) {
  size_t n = 0;
  char32_t first = core::DecodeRune(text, &n);
  if (!text.empty() && n == text.size() && IsCJK(first)) {
    std::string c(text);
    return "(\"" + c + "\" OR \"" + c + "\"*)";
  }
  // A double quote inside a phrase is written twice; nothing else of the
  // text is syntax there.
  std::string escaped;
  escaped.reserve(text.size());
  for (char ch : text) {
    if (ch == '"') escaped.push_back('"');
    escaped.push_back(ch);
  }
  std::string out = "\"" + bigramPhrase(escaped) + "\"";
  if (prefix) out.push_back('*');
  return out;
}

std::string FTS::parts(const std::vector<Gram>& grams) {
  std::string out = "(";
  for (size_t i = 0; i < grams.size(); ++i) {
    if (i > 0) out.append(" AND ");
    out.append(Phrase(grams[i].Text, false));
  }
  out.push_back(')');
  return out;
}

core::Result<std::vector<int64_t>> FTS::candidates(
    const core::Context& ctx, DB& db, const std::vector<std::string>& exprs,
    const Restrict* scope) const {
  sqlitedb::Args args{joinOr(exprs)};
  std::string scope_clause;
  if (scope != nullptr) {
    args.insert(args.end(), scope->Args.begin(), scope->Args.end());
    scope_clause =
        core::Sprintf(" AND (rowid >> %d) IN (%s)", SlotBits, scope->SQL);
  }
  args.emplace_back(MaxRows);
  // The rows are concatenated in rank order explicitly: without an ORDER BY
  // of its own, group_concat promises no order.
  std::string sql = core::Sprintf(
      "SELECT group_concat(rowid, ',' ORDER BY r) FROM (SELECT rowid, %s AS r "
      "FROM %s WHERE %s MATCH ?%s ORDER BY r LIMIT ?)",
      Rank, Table, Table, scope_clause);
  auto rows = db.Rows(ctx, sql, args);
  if (!rows) return core::Fail(rows.error());
  return ints(*rows);
}

core::Result<std::vector<int32_t>> FTS::gramItems(
    const core::Context& ctx, DB& db, std::string_view expr,
    const MatchedItems& matched) const {
  std::string sql =
      core::Sprintf("SELECT group_concat(rowid >> %d) FROM %s WHERE %s MATCH ?",
                    SlotBits, Table, Table);
  auto rows = db.Rows(ctx, sql, {expr});
  if (!rows) return core::Fail(rows.error());
  std::vector<int32_t> out;
  std::unordered_set<int32_t> seen;
  for (int64_t id : ints(*rows)) {
    auto item = static_cast<int32_t>(id);
    if (matched.contains(item) && seen.insert(item).second) out.push_back(item);
  }
  return out;
}

core::Result<std::vector<WordMatch>> FTS::Words(const core::Context& ctx,
                                                DB& db, const Restrict* scope,
                                                const Admit& admit,
                                                const Parsed& parsed) const {
  if (SlotBits > kMaxSlotBits) {
    return core::Fail(core::Errorf("fts: slot bits %d: %w", SlotBits,
                                   core::ErrInvalidRequest));
  }
  std::vector<term> terms;
  bool any_parts = false;
  for (size_t i = 0; i < parsed.Terms.size(); ++i) {
    const Term& t = parsed.Terms[i];
    term tm;
    tm.whole = Phrase(t.Text, parsed.prefixLast(i));
    for (const Gram& g : t.Grams) tm.weight += g.Weight;
    if (t.Grams.size() >= 2) {
      tm.parts = t.Grams;
      any_parts = true;
    }
    terms.push_back(std::move(tm));
  }
  if (terms.empty()) return std::vector<WordMatch>{};

  std::vector<WordMatch> matches;
  MatchedItems matched;
  const int64_t slot_mask = (int64_t{1} << SlotBits) - 1;
  const auto max_items = static_cast<size_t>(MaxItems > 0 ? MaxItems : 0);
  auto walk = [&](const std::vector<int64_t>& rowids) {
    for (int64_t rowid : rowids) {
      auto item = static_cast<int32_t>(rowid >> SlotBits);
      auto slot = static_cast<int>(rowid & slot_mask);
      uint32_t bit = uint32_t{1} << slot;
      if (auto it = matched.find(item); it != matched.end()) {
        matches[it->second].Slots |= bit;
        continue;
      }
      if (matches.size() >= max_items) continue;
      if (admit && !admit(item)) continue;
      matched.emplace(item, matches.size());
      matches.push_back(WordMatch{.Item = item,
                                  .Rank = static_cast<int>(matches.size() + 1),
                                  .Coverage = 0,
                                  .Slot = slot,
                                  .Slots = bit});
    }
  };

  std::vector<std::string> exprs;
  for (const term& t : terms) exprs.push_back(t.whole);
  auto first = candidates(ctx, db, exprs, scope);
  if (!first) return core::Fail(first.error());
  walk(*first);

  const bool second_pass = any_parts && matches.size() < max_items;
  if (second_pass) {
    exprs.clear();
    for (const term& t : terms) {
      exprs.push_back(t.whole);
      if (!t.parts.empty()) exprs.push_back(parts(t.parts));
    }
    auto second = candidates(ctx, db, exprs, scope);
    if (!second) return core::Fail(second.error());
    walk(*second);
  }
  if (matches.empty()) return matches;

  for (const term& t : terms) {
    auto whole = gramItems(ctx, db, t.whole, matched);
    if (!whole) return core::Fail(whole.error());
    std::unordered_set<int32_t> holds(whole->begin(), whole->end());
    for (int32_t item : *whole) matches[matched.at(item)].Coverage += t.weight;
    if (!second_pass || t.parts.empty()) continue;
    auto loose = gramItems(ctx, db, parts(t.parts), matched);
    if (!loose) return core::Fail(loose.error());
    for (int32_t item : *loose) {
      if (holds.contains(item)) continue;
      matches[matched.at(item)].Coverage += kLooseCredit * t.weight;
    }
  }
  return matches;
}

}  // namespace lumbra::search
