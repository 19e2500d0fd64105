#include "library/catalogue/stacks.h"
#include "library/catalogue/stacks_internal.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/format.h"
#include "core/id.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/model/item_reads.h"
#include "library/model/item_reads_internal.h"
#include "library/model/item_row_internal.h"
#include "library/model/links_internal.h"
#include "library/model/lists.h"
#include "library/model/lists_internal.h"
#include "store/sqlitedb/args.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/error.h"

namespace lumbra::library {

namespace sqlitedb = store::sqlitedb;

namespace {

using Ids = std::vector<std::string>;

// Stack order in SQL; the same as stackBefore.
constexpr std::string_view kStackOrder = " ORDER BY stack_pos, added_at, id";

// Runs one query and hands each row to a function: on a transaction or on a
// connection, so that one chunked read serves both.
using EachRow = std::function<core::Result<void>(
    std::string_view sql, const sqlitedb::Args& args,
    const sqlitedb::RowFn& fn)>;

EachRow onTx(sqlitedb::Tx& tx) {
  return [&tx](std::string_view sql, const sqlitedb::Args& args,
               const sqlitedb::RowFn& fn) { return tx.QueryEach(sql, args, fn); };
}

EachRow onConn(sqlitedb::Conn& conn, const core::Context& ctx) {
  return [&conn, &ctx](std::string_view sql, const sqlitedb::Args& args,
                       const sqlitedb::RowFn& fn) {
    return conn.QueryEach(ctx, sql, args, fn);
  };
}

// The values once each, their first place kept.
Ids unique(const Ids& values) {
  Ids out;
  std::unordered_set<std::string> seen;
  for (const std::string& v : values) {
    if (seen.insert(v).second) out.push_back(v);
  }
  return out;
}

// The non-empty values once each, ascending.
Ids sortedStacks(const std::set<std::string>& stacks) {
  Ids out;
  for (const std::string& s : stacks) {
    if (!s.empty()) out.push_back(s);
  }
  return out;
}

void append(Ids& to, const Ids& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Runs the query once per chunk of 500 values, the chunk bound as one JSON
// array; the first failure, labelled, ends the read.
core::Result<void> eachChunk(const EachRow& each, std::string_view label,
                             const std::string& sql, const Ids& values,
                             const std::function<void(const sqlitedb::Row&)>& fn) {
  for (const Ids& piece : chunks(values)) {
    auto r = each(sql, {sqlitedb::Value(jsonList(piece))},
                  [&](const sqlitedb::Row& row) -> core::Result<void> {
                    fn(row);
                    return {};
                  });
    if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  }
  return {};
}

// The memberships of the ids that have a row.
core::Result<StackRefs> stackRefs(const EachRow& each, const Ids& ids) {
  StackRefs out;
  auto r = eachChunk(
      each, "stack of",
      "SELECT id, stack_id, stack_pos FROM items WHERE id IN " +
          std::string(kJSONEach),
      unique(ids), [&](const sqlitedb::Row& row) {
        StackRef ref{row.Text(1), row.Int(2)};
        if (ref.ID.empty()) ref.Pos = 0;
        out[row.Text(0)] = std::move(ref);
      });
  if (!r) return core::Fail(r.error());
  return out;
}

// Sets one item's membership.
core::Result<void> setRef(sqlitedb::Tx& tx, std::string_view label,
                          const std::string& id, std::string_view stack_id,
                          int64_t pos) {
  auto r = tx.Exec("UPDATE items SET stack_id = ?, stack_pos = ? WHERE id = ?",
                   {sqlitedb::Value(stack_id), pos, sqlitedb::Value(id)});
  if (!r) return core::Fail(sqlitedb::Wrap(label, r.error()));
  return {};
}

// Runs fn in one transaction of the writer inside the write funnel; the
// ids it returns are the items whose sidecars are written again. A failure
// anywhere in fn leaves the database as it was.
core::Result<void> changeStacks(
    Library& lib, const core::Context& ctx,
    const std::function<core::Result<Ids>(sqlitedb::Tx&)>& fn) {
  return internal::Change(lib, ctx, changeItems, [&]() -> core::Result<Ids> {
    Ids changed;
    auto r = internal::Writer(lib).InTransaction(
        ctx, [&](sqlitedb::Tx& tx) -> core::Result<void> {
          auto ids = fn(tx);
          if (!ids) return core::Fail(ids.error());
          changed = std::move(*ids);
          return {};
        });
    if (!r) return core::Fail(r.error());
    return changed;
  });
}

}  // namespace

// ---- Internal ----------------------------------------------------------------

bool validStackID(std::string_view id) {
  return !id.empty() && validStack(id, 0);
}

bool stackBefore(const Item& a, const Item& b) {
  if (a.StackPos != b.StackPos) return a.StackPos < b.StackPos;
  if (a.AddedAt != b.AddedAt) return a.AddedAt < b.AddedAt;
  return a.ID < b.ID;
}

void sortStack(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), stackBefore);
}

core::Result<std::vector<Item>> liveItems(sqlitedb::Tx& tx, const Ids& ids) {
  Ids wanted = unique(ids);
  std::unordered_map<std::string, Item> found;
  auto r = eachChunk(onTx(tx), "stack",
                     selectItems() + "FROM items WHERE id IN " +
                         std::string(kJSONEach) + " AND deleted_at IS NULL",
                     wanted, [&](const sqlitedb::Row& row) {
                       Item item = scanItem(row);
                       std::string id = item.ID;
                       found.emplace(std::move(id), std::move(item));
                     });
  if (!r) return core::Fail(r.error());
  std::vector<Item> out;
  for (const std::string& id : wanted) {
    auto it = found.find(id);
    if (it != found.end()) out.push_back(std::move(it->second));
  }
  return out;
}

core::Result<Ids> stackIDs(sqlitedb::Tx& tx, std::string_view stack_id) {
  Ids out;
  if (stack_id.empty()) return out;
  auto r = tx.QueryEach(
      "SELECT id FROM items WHERE stack_id = ?" + std::string(kStackOrder),
      {sqlitedb::Value(stack_id)}, [&](const sqlitedb::Row& row) {
        out.push_back(row.Text(0));
        return core::Result<void>();
      });
  if (!r) return core::Fail(sqlitedb::Wrap("stack", r.error()));
  return out;
}

core::Result<Ids> writeStack(sqlitedb::Tx& tx, std::string_view stack_id,
                             const Ids& ids) {
  if (!validStackID(stack_id)) {
    return core::Fail(core::Errorf("stack %q: not a stack id: %w", stack_id,
                                   core::ErrInvalidRequest));
  }
  auto former = stackIDs(tx, stack_id);
  if (!former) return core::Fail(former.error());
  std::unordered_set<std::string> keep(ids.begin(), ids.end());
  for (const std::string& id : *former) {
    if (keep.contains(id)) continue;
    if (auto r = setRef(tx, "stack", id, "", 0); !r) return core::Fail(r.error());
  }
  Ids out;
  if (ids.size() >= 2) {
    for (size_t j = 0; j < ids.size(); ++j) {
      if (auto r = setRef(tx, "stack", ids[j], stack_id,
                          static_cast<int64_t>(j));
          !r) {
        return core::Fail(r.error());
      }
    }
    out = ids;
  }
  append(out, *former);
  return out;
}

core::Result<Ids> normalizeStacks(sqlitedb::Tx& tx, const Ids& stack_ids) {
  Ids changed;
  for (const std::string& stack_id : stack_ids) {
    if (stack_id.empty()) continue;
    std::vector<std::pair<std::string, int64_t>> members;
    auto r = tx.QueryEach(
        "SELECT id, stack_pos FROM items WHERE stack_id = ?" +
            std::string(kStackOrder),
        {sqlitedb::Value(stack_id)}, [&](const sqlitedb::Row& row) {
          members.emplace_back(row.Text(0), row.Int(1));
          return core::Result<void>();
        });
    if (!r) return core::Fail(sqlitedb::Wrap("stack", r.error()));
    const bool dissolve = members.size() < 2 || !validStackID(stack_id);
    for (size_t j = 0; j < members.size(); ++j) {
      const auto& [id, pos] = members[j];
      const auto at = static_cast<int64_t>(j);
      core::Result<void> w;
      if (dissolve || j >= kMaxStackMembers) {
        w = setRef(tx, "stack", id, "", 0);
      } else if (pos != at) {
        w = setRef(tx, "stack", id, stack_id, at);
      } else {
        continue;
      }
      if (!w) return core::Fail(w.error());
      changed.push_back(id);
    }
  }
  return changed;
}

core::Result<Ids> allStacks(sqlitedb::Tx& tx) {
  Ids out;
  auto r = tx.QueryEach(
      "SELECT DISTINCT stack_id FROM items WHERE stack_id != '' "
      "ORDER BY stack_id",
      {}, [&](const sqlitedb::Row& row) {
        out.push_back(row.Text(0));
        return core::Result<void>();
      });
  if (!r) return core::Fail(sqlitedb::Wrap("stacks", r.error()));
  return out;
}

// ---- Writes ------------------------------------------------------------------

core::Result<std::string> Stack(Library& lib, const core::Context& ctx,
                                const Ids& ids) {
  std::string target;
  auto done = changeStacks(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    auto live = liveItems(tx, ids);
    if (!live) return core::Fail(live.error());
    if (live->size() < 2) {
      return core::Fail(core::Errorf(
          "stack: fewer than two items out of the Trash: %w",
          core::ErrInvalidRequest));
    }
    target = live->front().StackID;
    Ids list;
    if (!target.empty()) {
      auto members = stackIDs(tx, target);
      if (!members) return core::Fail(members.error());
      list = std::move(*members);
    } else {
      target = core::NewID(internal::Now(lib));
    }
    std::unordered_set<std::string> listed(list.begin(), list.end());
    std::set<std::string> others;
    for (const Item& item : *live) {
      if (listed.insert(item.ID).second) list.push_back(item.ID);
      if (item.StackID != target) others.insert(item.StackID);
    }
    if (list.size() > kMaxStackMembers) {
      return core::Fail(core::Errorf("stack %s: more than %d members: %w",
                                     target, kMaxStackMembers,
                                     core::ErrInvalidRequest));
    }
    auto changed = writeStack(tx, target, list);
    if (!changed) return core::Fail(changed.error());
    auto normalized = normalizeStacks(tx, sortedStacks(others));
    if (!normalized) return core::Fail(normalized.error());
    append(*changed, *normalized);
    return changed;
  });
  if (!done) return core::Fail(done.error());
  return target;
}

core::Result<void> Unstack(Library& lib, const core::Context& ctx,
                           const Ids& ids) {
  if (ids.empty()) return {};
  return changeStacks(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    Ids taken;
    std::set<std::string> stacks;
    auto r = eachChunk(onTx(tx), "unstack",
                       "SELECT id, stack_id FROM items WHERE id IN " +
                           std::string(kJSONEach) + " AND stack_id != ''",
                       unique(ids), [&](const sqlitedb::Row& row) {
                         taken.push_back(row.Text(0));
                         stacks.insert(row.Text(1));
                       });
    if (!r) return core::Fail(r.error());
    if (taken.empty()) return Ids();
    for (const Ids& piece : chunks(taken)) {
      auto w = tx.Exec(
          "UPDATE items SET stack_id = '', stack_pos = 0 WHERE id IN " +
              std::string(kJSONEach),
          {sqlitedb::Value(jsonList(piece))});
      if (!w) return core::Fail(sqlitedb::Wrap("unstack", w.error()));
    }
    auto normalized = normalizeStacks(tx, sortedStacks(stacks));
    if (!normalized) return core::Fail(normalized.error());
    append(taken, *normalized);
    return taken;
  });
}

core::Result<void> SetStackOrder(Library& lib, const core::Context& ctx,
                                 const std::string& stack_id, const Ids& ids) {
  if (!validStackID(stack_id)) return {};
  return changeStacks(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    auto members = stackIDs(tx, stack_id);
    if (!members) return core::Fail(members.error());
    if (members->empty()) return Ids();
    std::unordered_set<std::string> left(members->begin(), members->end());
    Ids order;
    for (const std::string& id : ids) {
      if (left.erase(id) > 0) order.push_back(id);
    }
    for (const std::string& id : *members) {
      if (left.contains(id)) order.push_back(id);
    }
    return writeStack(tx, stack_id, order);
  });
}

core::Result<void> SetStacks(Library& lib, const core::Context& ctx,
                             const StackRefs& refs) {
  if (refs.empty()) return {};
  return changeStacks(lib, ctx, [&](sqlitedb::Tx& tx) -> core::Result<Ids> {
    Ids ids;
    for (const auto& [id, ref] : refs) ids.push_back(id);
    // Read on the writer inside the transaction: the memberships this write
    // replaces, as they are now.
    auto former = stackRefs(onTx(tx), ids);
    if (!former) return core::Fail(former.error());
    std::set<std::string> stacks;
    Ids changed;
    for (const auto& [id, ref] : refs) {
      auto was = former->find(id);
      // An id without a row is no item: nothing to write, no sidecar.
      if (was == former->end()) continue;
      const bool stacked = validStackID(ref.ID);
      const std::string wanted = stacked ? ref.ID : "";
      if (auto r = setRef(tx, "set stacks", id, wanted, stacked ? ref.Pos : 0);
          !r) {
        return core::Fail(r.error());
      }
      stacks.insert(wanted);
      stacks.insert(was->second.ID);
      changed.push_back(id);
    }
    auto normalized = normalizeStacks(tx, sortedStacks(stacks));
    if (!normalized) return core::Fail(normalized.error());
    append(changed, *normalized);
    return changed;
  });
}

// ---- Reads -------------------------------------------------------------------

core::Result<std::vector<Item>> StackItems(const Library& lib,
                                           const core::Context& ctx,
                                           const std::string& stack_id) {
  if (stack_id.empty()) return std::vector<Item>();
  auto items = QueryItemsOn(
      internal::Reader(lib, ctx), ctx,
      selectItems() + "FROM items WHERE stack_id = ?" + std::string(kStackOrder),
      {sqlitedb::Value(stack_id)});
  if (!items) return core::Fail(sqlitedb::Wrap("stack", items.error()));
  return items;
}

core::Result<std::map<std::string, int64_t>> StackSizes(
    const Library& lib, const core::Context& ctx, const Ids& stack_ids) {
  std::map<std::string, int64_t> out;
  std::set<std::string> wanted(stack_ids.begin(), stack_ids.end());
  // The unary plus keeps the lookup on the stack index.
  auto r = eachChunk(
      onConn(internal::Reader(lib, ctx), ctx), "stack sizes",
      "SELECT stack_id, COUNT(*) FROM items WHERE stack_id IN " +
          std::string(kJSONEach) +
          " AND +deleted_at IS NULL AND +archived_at = 0 GROUP BY stack_id",
      sortedStacks(wanted),
      [&](const sqlitedb::Row& row) { out[row.Text(0)] = row.Int(1); });
  if (!r) return core::Fail(r.error());
  return out;
}

core::Result<StackRefs> StackOf(const Library& lib, const core::Context& ctx,
                                const Ids& ids) {
  return stackRefs(onConn(internal::Reader(lib, ctx), ctx), ids);
}

core::Result<StackRefs> StackSnapshot(const Library& lib,
                                      const core::Context& ctx,
                                      const Ids& ids) {
  EachRow each = onConn(internal::Reader(lib, ctx), ctx);
  auto refs = stackRefs(each, ids);
  if (!refs) return refs;
  std::set<std::string> stacks;
  for (const auto& [id, ref] : *refs) stacks.insert(ref.ID);
  auto r = eachChunk(
      each, "stack of",
      "SELECT id, stack_id, stack_pos FROM items WHERE stack_id IN " +
          std::string(kJSONEach),
      sortedStacks(stacks), [&](const sqlitedb::Row& row) {
        (*refs)[row.Text(0)] = StackRef{row.Text(1), row.Int(2)};
      });
  if (!r) return core::Fail(r.error());
  return refs;
}

// ---- Folding -----------------------------------------------------------------

Folded Fold(const std::vector<Item>& page) {
  // The places on the page of each stack's members, in page order.
  std::unordered_map<std::string, std::vector<size_t>> groups;
  bool any = false;
  for (size_t i = 0; i < page.size(); ++i) {
    if (!page[i].Stacked()) continue;
    auto& group = groups[page[i].StackID];
    group.push_back(i);
    any = any || group.size() >= 2;
  }
  Folded out;
  if (!any) return out;
  out.Any = true;
  // The top's place of each folded stack, with its members in stack order.
  std::unordered_map<size_t, std::vector<size_t>> tops;
  std::unordered_set<size_t> folded;
  for (auto& [stack_id, group] : groups) {
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(), [&](size_t a, size_t b) {
      return stackBefore(page[a], page[b]);
    });
    folded.insert(group.begin(), group.end());
    tops.emplace(group.front(), std::move(group));
  }
  for (size_t i = 0; i < page.size(); ++i) {
    if (!folded.contains(i)) {
      out.Cards.push_back(Card{page[i], {}});
      continue;
    }
    auto top = tops.find(i);
    if (top == tops.end()) continue;
    Card card{page[i], {}};
    card.Members.reserve(top->second.size());
    for (size_t at : top->second) card.Members.push_back(page[at]);
    out.Cards.push_back(std::move(card));
  }
  return out;
}

}  // namespace lumbra::library
