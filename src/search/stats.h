// Score statistics: the running sums of similarity scores per modality, the
// scale that turns a score into a z-score, and the weighted sample of full
// vectors on which the scale of full-vector scores is estimated.
#ifndef LUMBRA_SEARCH_STATS_H_
#define LUMBRA_SEARCH_STATS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "search/matrix.h"
#include "search/modality.h"

namespace lumbra::search {

class Index;

// Scores of fewer rows (or less weight) than this are measured against all
// scores together rather than against their modality's own.
inline constexpr double kOwnMeanRows = 200;
// The smallest deviation a scale takes.
inline constexpr double kMinDev = 0.02;

// How a query's scores lie: a usual level per modality and one spread.
struct Scale {
  std::array<double, 3> Mean{};  // the usual score of each modality
  double Bias = 0;
  double Dev = kMinDev;

  // (x − Mean[m] − Bias) / Dev.
  double Z(Modality m, double x) const;
  // Lowers Mean[m] by Dev × amount, raising that modality's z-scores by
  // amount.
  void Favor(Modality m, double amount);
};

// Running sums of scores per modality (image, text, audio); the zero value is
// empty statistics. Modalities given are 0, 1 or 2.
struct Stats {
  std::array<double, 3> N{};      // counts, or sums of weights
  std::array<double, 3> Sum{};    // sums of scores, weighted
  std::array<double, 3> SumSq{};  // sums of squared scores, weighted

  void Add(Modality m, double x);
  // Adds x standing for w scores.
  void AddWeighted(Modality m, double x, double w);
  // Adds the other's nine numbers to these.
  void Merge(const Stats& other);
  // The scale estimated from the sums: each modality's own mean when it has
  // at least 200 scores, else the pooled mean; one deviation for all, at
  // least 0.02.
  search::Scale Scale() const;
};

// Full vectors of a few rows standing for the whole library.
struct Sample {
  Matrix Vecs{768, Storage::kF16};  // one row per sample row
  std::vector<Modality> Mod;        // the modality of each row
  std::vector<double> Weight;       // how many library rows each stands for

  // The scale of the query's scores over the sample, each score weighted.
  search::Scale Scale(std::span<const float> query) const;
};

// The rows SampleRows picks and the weight of each.
struct SampleRowsResult {
  std::vector<int32_t> Rows;
  std::vector<double> Weights;
};

// At most n live rows that set the scale for each modality (image, then text,
// then audio), evenly spread over that modality's rows in index order, each
// weighted by the share of rows it stands for.
SampleRowsResult SampleRows(const Index& index, int n);

// Whether the words of a search text ask for what is said (text, found) or
// what is seen (image, found); (image, false) when they ask for neither.
std::pair<Modality, bool> Preference(std::string_view text);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_STATS_H_
