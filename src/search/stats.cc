#include "search/stats.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <string>

#include "search/index.h"
#include "search/runes.h"

namespace lumbra::search {
namespace {

size_t ModSlot(Modality m) { return static_cast<size_t>(m); }

// The slot of a modality the sums are kept for: 0, 1 or 2.
size_t SumSlot(Modality m) {
  assert(ModSlot(m) < 3);
  return ModSlot(m);
}

// Cues that the user means what is said: they win over the image cues.
constexpr std::string_view kTextCues[] = {
    "讲到", "说到", "提到", "聊到", "谈到", "讲的", "说的", "the part about",
    "talks about", "talking about", "mentions", "said"};
// Cues that the user means what is seen.
constexpr std::string_view kImageCues[] = {
    "镜头", "画面", "出现", "shot", "scene", "footage", "frame", "appears"};

// A cue beginning with an ASCII character is found as whole words only
// (s is padded with a space at both ends); any other anywhere.
bool HasCue(const std::string& s, std::span<const std::string_view> cues) {
  for (std::string_view cue : cues) {
    if (static_cast<unsigned char>(cue[0]) < 0x80) {
      std::string word = " " + std::string(cue) + " ";
      if (s.find(word) != std::string::npos) return true;
    } else if (s.find(cue) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

double Scale::Z(Modality m, double x) const {
  return (x - Mean[SumSlot(m)] - Bias) / Dev;
}

void Scale::Favor(Modality m, double amount) {
  Mean[SumSlot(m)] -= Dev * amount;
}

void Stats::Add(Modality m, double x) {
  size_t i = SumSlot(m);
  N[i] += 1;
  Sum[i] += x;
  SumSq[i] += x * x;
}

void Stats::AddWeighted(Modality m, double x, double w) {
  size_t i = SumSlot(m);
  N[i] += w;
  Sum[i] += x * w;
  SumSq[i] += w * x * x;
}

void Stats::Merge(const Stats& other) {
  for (size_t i = 0; i < 3; ++i) {
    N[i] += other.N[i];
    Sum[i] += other.Sum[i];
    SumSq[i] += other.SumSq[i];
  }
}

search::Scale Stats::Scale() const {
  search::Scale s;
  double n_tot = N[0] + N[1] + N[2];
  double s_tot = Sum[0] + Sum[1] + Sum[2];
  double d = std::max(n_tot, 1.0);
  for (size_t m = 0; m < 3; ++m) {
    s.Mean[m] = N[m] >= kOwnMeanRows ? Sum[m] / N[m] : s_tot / d;
  }
  double bias = 0;
  for (size_t m = 0; m < 3; ++m) bias += Sum[m] - s.Mean[m] * N[m];
  s.Bias = bias / d;
  double v = 0;
  for (size_t m = 0; m < 3; ++m) {
    double a = s.Mean[m] + s.Bias;
    v += SumSq[m] - 2 * a * Sum[m] + a * a * N[m];
  }
  s.Dev = std::max(std::sqrt(std::max(v, 0.0) / d), kMinDev);
  return s;
}

search::Scale Sample::Scale(std::span<const float> query) const {
  Query q = Vecs.Prepare(query);
  std::vector<float> scores(Vecs.Rows());
  Vecs.Score(q, 0, Vecs.Rows(), scores);
  Stats stats;
  for (size_t r = 0; r < scores.size() && r < Mod.size() && r < Weight.size();
       ++r) {
    stats.AddWeighted(Mod[r], scores[r], Weight[r]);
  }
  return stats.Scale();
}

SampleRowsResult SampleRows(const Index& index, int n) {
  std::array<std::vector<int32_t>, 3> lists;
  for (size_t r = 0; r < index.Rows(); ++r) {
    Modality m = index.Mod(r);
    if (m == Modality::kDeleted || !index.SetsScale(r)) continue;
    // A live row that sets the scale has modality 0-2.
    if (ModSlot(m) < 3) lists[ModSlot(m)].push_back(static_cast<int32_t>(r));
  }
  SampleRowsResult out;
  for (const std::vector<int32_t>& list : lists) {
    size_t b = list.size();
    size_t k = std::min(b, static_cast<size_t>(std::max(n, 0)));
    if (k == 0) continue;
    double weight = static_cast<double>(b) / static_cast<double>(k);
    for (size_t l = 0; l < k; ++l) {
      out.Rows.push_back(list[b * l / k]);
      out.Weights.push_back(weight);
    }
  }
  return out;
}

std::pair<Modality, bool> Preference(std::string_view text) {
  std::string s = " " + lowerText(text) + " ";
  if (HasCue(s, kTextCues)) return {Modality::kText, true};
  if (HasCue(s, kImageCues)) return {Modality::kImage, true};
  return {Modality::kImage, false};
}

}  // namespace lumbra::search
