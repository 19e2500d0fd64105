#include "boards/merge.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "boards/merge_internal.h"
#include "core/strings.h"

namespace lumbra::boards {
namespace {

// The JSON text without the white space between its tokens, or nothing when
// it is no JSON.
std::optional<std::string> CompactJSONText(std::string_view text) {
  if (!nlohmann::json::accept(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      continue;  // the only white space JSON allows between tokens
    } else if (c == '"') {
      in_string = true;
    }
    out.push_back(c);
  }
  return out;
}

bool SameNodeGeometry(const BoardNode& a, const BoardNode& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H &&
         a.Rotation == b.Rotation;
}

// The first node of each id.
using NodesByID = std::unordered_map<std::string_view, const BoardNode*>;

NodesByID IndexNodesByID(const Nodes& nodes) {
  NodesByID out;
  out.reserve(nodes.size());
  for (const BoardNode& n : nodes) out.emplace(n.ID, &n);
  return out;
}

const BoardNode* FindNodeByID(const NodesByID& index, std::string_view id) {
  auto it = index.find(id);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

namespace internal {

bool sameProps(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!a.empty() && !b.empty()) {
    std::optional<std::string> ca = CompactJSONText(a);
    std::optional<std::string> cb = CompactJSONText(b);
    return ca && cb && *ca == *cb;
  }
  std::string_view ta = core::TrimSpace(a);
  std::string_view tb = core::TrimSpace(b);
  if (ta == tb) return true;
  std::string_view other = a.empty() ? tb : ta;
  return other == "null" || other == "{}";
}

bool sameNode(const BoardNode& a, const BoardNode& b) {
  return a.ID == b.ID && a.Kind == b.Kind && a.ItemID == b.ItemID &&
         SameNodeGeometry(a, b) && a.ParentID == b.ParentID &&
         a.Locked == b.Locked && a.Hidden == b.Hidden &&
         sameProps(a.Props, b.Props);
}

BoardNode mergeNode(const BoardNode& base, const BoardNode& theirs,
                    const BoardNode& mine) {
  BoardNode out = mine;
  if (!SameNodeGeometry(theirs, base) && SameNodeGeometry(mine, base)) {
    out.X = theirs.X;
    out.Y = theirs.Y;
    out.W = theirs.W;
    out.H = theirs.H;
    out.Rotation = theirs.Rotation;
  }
  if (theirs.ParentID != base.ParentID && mine.ParentID == base.ParentID) {
    out.ParentID = theirs.ParentID;
  }
  if (theirs.Locked != base.Locked && mine.Locked == base.Locked)
    out.Locked = theirs.Locked;
  if (theirs.Hidden != base.Hidden && mine.Hidden == base.Hidden)
    out.Hidden = theirs.Hidden;
  if (!sameProps(theirs.Props, base.Props) &&
      sameProps(mine.Props, base.Props)) {
    out.Props = theirs.Props;
  }
  if (theirs.ItemID != base.ItemID && mine.ItemID == base.ItemID)
    out.ItemID = theirs.ItemID;
  return out;
}

bool reordered(const Nodes& base, const Nodes& theirs) {
  std::unordered_set<std::string_view> in_base, in_theirs;
  for (const BoardNode& n : base) in_base.insert(n.ID);
  for (const BoardNode& n : theirs) in_theirs.insert(n.ID);
  std::vector<std::string_view> a, b;
  for (const BoardNode& n : base) {
    if (in_theirs.contains(n.ID)) a.push_back(n.ID);
  }
  for (const BoardNode& n : theirs) {
    if (in_base.contains(n.ID)) b.push_back(n.ID);
  }
  return a != b;
}

}  // namespace internal

Nodes Merge3(const Nodes& base, const Nodes& theirs, const Nodes& mine) {
  const NodesByID b = IndexNodesByID(base);
  const NodesByID t = IndexNodesByID(theirs);
  const NodesByID m = IndexNodesByID(mine);

  // The node kept for id, or nothing when either side deleted it.
  auto resolve = [&](std::string_view id) -> std::optional<BoardNode> {
    const BoardNode* bn = FindNodeByID(b, id);
    const BoardNode* tn = FindNodeByID(t, id);
    const BoardNode* mn = FindNodeByID(m, id);
    if (bn == nullptr) {
      if (mn != nullptr) return *mn;  // added here; mine wins a clash
      if (tn != nullptr) return *tn;  // added by the other side
      return std::nullopt;
    }
    if (tn == nullptr || mn == nullptr) return std::nullopt;
    return internal::mergeNode(*bn, *tn, *mn);
  };

  const bool theirs_lead = internal::reordered(base, theirs);
  const Nodes& lead = theirs_lead ? theirs : mine;
  const Nodes& follow = theirs_lead ? mine : theirs;

  Nodes out;
  out.reserve(lead.size() + follow.size());
  std::unordered_set<std::string> placed;
  for (const BoardNode& n : lead) {
    if (placed.contains(n.ID)) continue;
    std::optional<BoardNode> kept = resolve(n.ID);
    if (!kept) continue;
    placed.insert(n.ID);
    out.push_back(std::move(*kept));
  }

  for (size_t j = 0; j < follow.size(); ++j) {
    const std::string& id = follow[j].ID;
    if (placed.contains(id)) continue;
    std::optional<BoardNode> kept = resolve(id);
    if (!kept) continue;
    // After the nearest earlier node of the following list that stands in
    // the result; at the bottom when none does.
    size_t at = 0;
    for (size_t k = j; k-- > 0;) {
      if (!placed.contains(follow[k].ID)) continue;
      int pos = Index(out, follow[k].ID);
      if (pos >= 0) {
        at = static_cast<size_t>(pos) + 1;
        break;
      }
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::move(*kept));
    placed.insert(id);
  }

  for (size_t i = 0; i < out.size(); ++i) out[i].Z = static_cast<int64_t>(i);
  return out;
}

}  // namespace lumbra::boards
