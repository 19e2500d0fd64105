// The checks and the pure operations of the records item.json carries:
// highlights, annotations and chapter lists.
#include <algorithm>
#include <cmath>

#include "core/format.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/sidecar/sidecar.h"

namespace lumbra::library {

namespace {

// The last n characters of s (all of it when it is shorter).
std::string lastRunesOf(std::string_view s, size_t n) {
  size_t count = core::RuneCount(s);
  if (count <= n) return std::string(s);
  return std::string(s.substr(core::RunePrefix(s, count - n).size()));
}

// The first n characters of s.
std::string firstRunesOf(std::string_view s, size_t n) {
  return std::string(core::RunePrefix(s, n));
}

core::Error recordRefused(std::string_view format) {
  return core::Errorf(format, core::ErrInvalidRequest);
}

}  // namespace

core::Result<void> Highlight::clean() {
  if (std::find(HighlightColors.begin(), HighlightColors.end(), Color) ==
      HighlightColors.end()) {
    Color = std::string(HighlightColors[0]);
  }
  Note = std::string(core::TrimSpace(Note));
  if (core::TrimSpace(Quote).empty()) {
    return core::Fail(recordRefused("highlight: no words: %w"));
  }
  if (core::RuneCount(Quote) > kHighlightTextLimit) {
    return core::Fail(core::Errorf("highlight: more than %d characters: %w",
                                   kHighlightTextLimit,
                                   core::ErrInvalidRequest));
  }
  if (core::RuneCount(Note) > kHighlightTextLimit) {
    return core::Fail(
        core::Errorf("highlight: a note of more than %d characters: %w",
                     kHighlightTextLimit, core::ErrInvalidRequest));
  }
  if (Start < 0 || End < Start || Page < 0) {
    return core::Fail(recordRefused("highlight: a bad place: %w"));
  }
  Prefix = lastRunesOf(Prefix, kHighlightContext);
  Suffix = firstRunesOf(Suffix, kHighlightContext);
  return {};
}

core::Result<void> Annotation::valid() const {
  // Written so that a NaN coordinate is refused as well.
  if (Kind == "rect") {
    if (W > 0 && H > 0 && X >= 0 && Y >= 0) return {};
    return core::Fail(recordRefused("annotation: an empty rectangle: %w"));
  }
  if (Kind == "time") {
    if (T0 >= 0 && T0 <= T1) return {};
    return core::Fail(recordRefused("annotation: a bad time: %w"));
  }
  if (Kind == "point") {
    bool on = X >= 0 && X <= 1 && Y >= 0 && Y <= 1;
    if (on && T0 >= 0 && T0 == T1 && Page >= 0) return {};
    return core::Fail(recordRefused("annotation: a point off the picture: %w"));
  }
  return core::Fail(
      core::Errorf("annotation: kind %q: %w", Kind, core::ErrInvalidRequest));
}

bool Chapters::ByUser() const { return ModelFP.empty(); }

Chapters Chapters::Clean() const {
  std::vector<Chapter> kept;
  for (const Chapter& c : List) {
    std::string title;
    for (std::string_view word : core::Fields(c.Title)) {
      if (!title.empty()) title.push_back(' ');
      title.append(word);
    }
    // A start that is no finite number would break the order below.
    if (title.empty() || !(c.Start >= 0) || std::isinf(c.Start)) continue;
    kept.push_back(Chapter{.Start = c.Start, .Title = std::move(title)});
  }
  std::stable_sort(
      kept.begin(), kept.end(),
      [](const Chapter& a, const Chapter& b) { return a.Start < b.Start; });
  Chapters out{.ModelFP = ModelFP, .UpdatedAt = UpdatedAt};
  for (size_t i = 0; i < kept.size(); ++i) {
    // Compared with the neighbour before it, kept or not, so a run of
    // chapters each close to the one before collapses to its first.
    if (i > 0 && kept[i].Start - kept[i - 1].Start < 0.5) continue;
    out.List.push_back(kept[i]);
  }
  return out;
}

std::string Chapters::Titles() const {
  std::string out;
  for (size_t i = 0; i < List.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += List[i].Title;
  }
  return out;
}

int Chapters::At(double t) const {
  int at = -1;
  for (size_t i = 0; i < List.size(); ++i) {
    if (List[i].Start <= t + 0.05) at = static_cast<int>(i);
  }
  return at;
}

}  // namespace lumbra::library
