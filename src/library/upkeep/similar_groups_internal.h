// The library package's own helpers beside similar_groups.h: the graph of
// pictures, the limits derived from x, and the hashing of feature prints.
#ifndef LUMBRA_LIBRARY_UPKEEP_SIMILAR_GROUPS_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_SIMILAR_GROUPS_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <vector>

namespace lumbra::library {

// An edge of the graph: a look pair within the limit (same) or two alike
// feature prints.
struct graphEdge {
  int32_t a = 0, b = 0;
  bool same = false;
};

// One group of nodes and whether it is all look pairs.
struct aGroup {
  std::vector<int32_t> members;
  bool same = true;

  bool operator==(const aGroup&) const = default;
};

// Candidates 0 … n − 1 and extra nodes after them (pictures outside the
// candidates reached by a strong look pair), in a union-find forest whose
// roots are always the smallest node of their tree.
struct pairGraph {
  int32_t n = 0;
  std::vector<int32_t> parent;
  std::vector<graphEdge> edges;

  explicit pairGraph(int32_t n);
  // The root of node i, halving the path on the way.
  int32_t find(int32_t i);
  // Joins the trees of a and b under the smaller root.
  void unite(int32_t a, int32_t b);
  // The groups: each root's candidate members with the members of the roots
  // it links to directly, claimed from the largest down.
  std::vector<aGroup> groups();
};

// The look-pair limit for x: min(0.75, max(0.12, 0.32 × x / 0.35)).
double lookPairLimit(double x);

// The least integer dot product of two quantised unit prints within
// Euclidean distance x: 127² × (1 − x² / 2), cut toward zero.
int32_t minDot(double x);

// Bits per key for a per-plane agreement P: the largest k (bounded to
// 12 … 24) for which 20 tables of k bits put a pair in one bucket at least
// once with 95 % chance; 24 when P is not in (0, 1).
int lshK(double p);

// The number of hash tables of the near-duplicate search.
inline constexpr int kLshTables = 20;

// Visits the pairs of candidates with a print that share a bucket of table
// t (k bits of their signatures at the table's bit positions); a bucket of
// more than 512 is walked in signature order, each with its 64 successors.
void lshTable(const std::vector<uint64_t>& sigs, const std::vector<bool>& has,
              int t, int k, const std::function<void(int32_t, int32_t)>& visit);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_SIMILAR_GROUPS_INTERNAL_H_
