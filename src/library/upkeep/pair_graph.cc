// The graph of near-duplicate pictures and the hashing of feature prints
// (similar_groups_internal.h).
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "library/upkeep/similar_groups_internal.h"
#include "lookprint/tables.h"

namespace lumbra::library {

namespace {

constexpr size_t kWideBucket = 512;
constexpr size_t kWindow = 64;

}  // namespace

pairGraph::pairGraph(int32_t count) : n(count), parent(count) {
  for (int32_t i = 0; i < count; ++i) parent[i] = i;
}

int32_t pairGraph::find(int32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

void pairGraph::unite(int32_t a, int32_t b) {
  a = find(a);
  b = find(b);
  if (a == b) return;
  if (a > b) std::swap(a, b);
  parent[b] = a;
}

std::vector<aGroup> pairGraph::groups() {
  struct Link {
    int32_t o;
    bool same;
  };
  std::map<int32_t, std::vector<int32_t>> members;
  std::map<int32_t, std::vector<Link>> links;
  for (int32_t i = 0; i < n; ++i) members[find(i)].push_back(i);
  for (const graphEdge& e : edges) {
    const int32_t ra = find(e.a), rb = find(e.b);
    if (ra == rb) continue;
    links[ra].push_back({rb, e.same});
    links[rb].push_back({ra, e.same});
  }
  auto count = [&](int32_t root) -> size_t {
    auto it = members.find(root);
    return it == members.end() ? 0 : it->second.size();
  };
  struct Root {
    int32_t r;
    size_t size;
  };
  std::vector<Root> roots;
  for (const auto& [r, m] : members) {
    auto& l = links[r];
    if (m.size() < 2 && l.empty()) continue;
    std::sort(l.begin(), l.end(), [](const Link& a, const Link& b) {
      return a.o != b.o ? a.o < b.o : a.same > b.same;
    });
    l.erase(std::unique(l.begin(), l.end(),
                        [](const Link& a, const Link& b) { return a.o == b.o; }),
            l.end());
    size_t size = m.size();
    for (const Link& k : l) size += count(k.o);
    roots.push_back({r, size});
  }
  std::stable_sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) {
    return a.size != b.size ? a.size > b.size : a.r < b.r;
  });
  std::vector<bool> used(parent.size(), false);
  std::vector<aGroup> out;
  for (const Root& root : roots) {
    if (used[root.r]) continue;
    aGroup g;
    g.members = members[root.r];
    std::vector<int32_t> taken{root.r};
    for (const Link& k : links[root.r]) {
      if (used[k.o]) continue;
      if (auto m = members.find(k.o); m != members.end()) {
        g.members.insert(g.members.end(), m->second.begin(), m->second.end());
      }
      g.same = g.same && k.same;
      taken.push_back(k.o);
    }
    if (g.members.size() < 2) continue;
    for (int32_t r : taken) used[r] = true;
    out.push_back(std::move(g));
  }
  return out;
}

double lookPairLimit(double x) {
  return std::min(0.75, std::max(0.12, 0.32 * x / 0.35));
}

int32_t minDot(double x) {
  return static_cast<int32_t>(127.0 * 127.0 * (1 - x * x / 2));
}

int lshK(double p) {
  if (!(p > 0) || !(p < 1)) return 24;
  const double k = std::log(1 - std::pow(0.05, 1.0 / kLshTables)) / std::log(p);
  return std::clamp(static_cast<int>(k), 12, 24);
}

void lshTable(const std::vector<uint64_t>& sigs, const std::vector<bool>& has,
              int t, int k, const std::function<void(int32_t, int32_t)>& visit) {
  const auto& bits = lookprint::LookBitTables()[t];
  std::unordered_map<uint32_t, std::vector<int32_t>> buckets;
  for (size_t i = 0; i < sigs.size(); ++i) {
    if (!has[i]) continue;
    uint32_t key = 0;
    for (int j = 0; j < k; ++j) key |= uint32_t((sigs[i] >> bits[j]) & 1) << j;
    buckets[key].push_back(static_cast<int32_t>(i));
  }
  for (auto& [key, b] : buckets) {
    if (b.size() < 2) continue;
    if (b.size() > kWideBucket) {
      std::stable_sort(b.begin(), b.end(), [&](int32_t x, int32_t y) {
        return sigs[x] < sigs[y];
      });
      for (size_t i = 0; i < b.size(); ++i) {
        for (size_t j = i + 1; j < b.size() && j <= i + kWindow; ++j) {
          visit(b[i], b[j]);
        }
      }
      continue;
    }
    for (size_t i = 0; i < b.size(); ++i) {
      for (size_t j = i + 1; j < b.size(); ++j) visit(b[i], b[j]);
    }
  }
}

}  // namespace lumbra::library
