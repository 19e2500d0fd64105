#include "boards/snap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "boards/snap_internal.h"

namespace lumbra::boards {
namespace {

// A box seen along one axis: its span on that axis and on the cross axis.
// Along x (a gap measured side by side) the cross axis is y; along y it is x.
struct SnapSpan {
  double start = 0;
  double end = 0;
  double cross_start = 0;
  double cross_end = 0;
};

SnapSpan SpanAlong(const Rect& r, bool along_y) {
  if (along_y) return {r.Y, r.Bottom(), r.X, r.Right()};
  return {r.X, r.Right(), r.Y, r.Bottom()};
}

std::vector<SnapSpan> SpansAlong(const std::vector<Rect>& boxes, bool along_y) {
  std::vector<SnapSpan> out;
  out.reserve(boxes.size());
  for (const Rect& r : boxes) out.push_back(SpanAlong(r, along_y));
  return out;
}

// The boxes face each other along the axis: their cross spans overlap, and
// touching does not count.
bool SpansFace(const SnapSpan& a, const SnapSpan& b) {
  return a.cross_start < b.cross_end && b.cross_start < a.cross_end;
}

// The left edge, centre and right edge of r along the axis, in that order.
std::array<double, 3> SnapLines(const Rect& r, bool along_y) {
  if (along_y) return {r.Y, r.CY(), r.Bottom()};
  return {r.X, r.CX(), r.Right()};
}

// The nearest correction met so far on one axis.
struct SnapCorrection {
  bool found = false;
  double by = 0;

  // Takes e when it is within distance and strictly nearer than the one
  // held, so that the first of equally near corrections stays.
  void Consider(double e, double distance) {
    if (std::abs(e) <= distance && (!found || std::abs(e) < std::abs(by))) {
      found = true;
      by = e;
    }
  }
};

// The alignment of values with the lines of the others: values first, then
// the boxes, then their left, centre and right.
SnapCorrection AlignOnAxis(const std::vector<Rect>& others,
                           const std::vector<double>& values, bool along_y,
                           double distance) {
  SnapCorrection c;
  for (double v : values) {
    for (const Rect& o : others) {
      for (double line : SnapLines(o, along_y)) c.Consider(line - v, distance);
    }
  }
  return c;
}

// The gaps present between the others along the axis, ascending: for each
// box, the distance to the nearest facing box that starts at or after its
// end, when that is above 0. The boxes are walked in the order of their
// starts, so each search ends at the first facing box past the end.
std::vector<double> PresentGaps(const std::vector<SnapSpan>& spans) {
  std::vector<size_t> order;
  order.reserve(spans.size());
  for (size_t i = 0; i < spans.size(); ++i) {
    if (!std::isnan(spans[i].start)) order.push_back(i);  // NaN starts no gap
  }
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return spans[a].start < spans[b].start;
  });
  std::vector<double> gaps;
  for (size_t i = 0; i < spans.size(); ++i) {
    const SnapSpan& a = spans[i];
    auto k = std::lower_bound(
        order.begin(), order.end(), a.end,
        [&](size_t j, double end) { return spans[j].start < end; });
    for (; k != order.end(); ++k) {
      if (*k == i || !SpansFace(a, spans[*k])) continue;
      double d = spans[*k].start - a.end;
      if (std::isfinite(d) && d > 0) gaps.push_back(d);
      break;
    }
  }
  std::sort(gaps.begin(), gaps.end());
  return gaps;
}

// The facing boxes nearest before and after the moving box, allowing each
// to reach slack into it; the first of equally near ones.
struct SnapNeighbours {
  const SnapSpan* before = nullptr;
  const SnapSpan* after = nullptr;
};

SnapNeighbours FindSnapNeighbours(const std::vector<SnapSpan>& spans,
                                  const SnapSpan& m, double slack) {
  SnapNeighbours out;
  double before = 0, after = 0;
  for (const SnapSpan& s : spans) {
    if (!SpansFace(s, m)) continue;
    if (s.end <= m.start + slack) {
      double d = m.start - s.end;
      if (out.before == nullptr || d < before) {
        out.before = &s;
        before = d;
      }
    }
    if (s.start >= m.end - slack) {
      double d = s.start - m.end;
      if (out.after == nullptr || d < after) {
        out.after = &s;
        after = d;
      }
    }
  }
  return out;
}

// The correction that makes a gap of the moving box to a neighbour equal to
// a present gap, or centres it between two neighbours.
SnapCorrection GapSnapOnAxis(const std::vector<SnapSpan>& spans,
                             const std::vector<double>& gaps, const SnapSpan& m,
                             double distance) {
  SnapNeighbours nb = FindSnapNeighbours(spans, m, distance);
  SnapCorrection c;
  if (nb.before != nullptr) {
    for (double g : gaps) c.Consider(nb.before->end + g - m.start, distance);
  }
  if (nb.after != nullptr) {
    for (double g : gaps) c.Consider(nb.after->start - g - m.end, distance);
  }
  if (nb.before != nullptr && nb.after != nullptr) {
    c.Consider((nb.before->end + nb.after->start) / 2 - (m.start + m.end) / 2,
               distance);
  }
  return c;
}

bool HasGap(const std::vector<double>& gaps, double d) {
  return std::any_of(gaps.begin(), gaps.end(),
                     [d](double g) { return std::abs(g - d) < kSnapEqual; });
}

// The middle of the overlap of the two cross spans.
double CrossMiddle(const SnapSpan& a, const SnapSpan& b) {
  return (std::max(a.cross_start, b.cross_start) +
          std::min(a.cross_end, b.cross_end)) /
         2;
}

// Marks the gaps of the (corrected) moving box to its neighbours that equal
// a present gap, or each other.
void GapMarksOnAxis(const std::vector<SnapSpan>& spans,
                    const std::vector<double>& gaps, const SnapSpan& m,
                    bool along_y, std::vector<Spacing>& out) {
  SnapNeighbours nb = FindSnapNeighbours(spans, m, 0);
  double d = nb.before != nullptr ? m.start - nb.before->end : -1;
  double e = nb.after != nullptr ? nb.after->start - m.end : -1;
  bool equal_sides = d > 0 && e > 0 && std::abs(d - e) < kSnapEqual;
  if (d > 0 && (equal_sides || HasGap(gaps, d))) {
    out.push_back(
        {along_y, nb.before->end, m.start, CrossMiddle(m, *nb.before)});
  }
  if (e > 0 && (equal_sides || HasGap(gaps, e))) {
    out.push_back({along_y, m.end, nb.after->start, CrossMiddle(m, *nb.after)});
  }
}

// The guides of one snap, one per axis and position rounded to two decimals.
class GuideSet {
 public:
  void Add(bool vertical, double at, double from, double to) {
    auto [it, added] =
        index_.try_emplace({vertical, std::round(at * 100) / 100}, out_.size());
    if (added) {
      out_.push_back({vertical, at, from, to});
      return;
    }
    Guide& g = out_[it->second];
    g.From = std::min(g.From, from);
    g.To = std::max(g.To, to);
  }
  std::vector<Guide> Take() && { return std::move(out_); }

 private:
  std::map<std::pair<bool, double>, size_t> index_;
  std::vector<Guide> out_;
};

std::vector<Guide> CollectGuides(const std::vector<Rect>& others,
                                 const std::vector<double>& xs,
                                 const std::vector<double>& ys, const Rect& m) {
  GuideSet set;
  for (const Rect& o : others) {
    for (double x : xs) {
      for (double line : SnapLines(o, false)) {
        if (std::abs(x - line) < kSnapEqual) {
          set.Add(true, line, std::min(m.Y, o.Y),
                  std::max(m.Bottom(), o.Bottom()));
        }
      }
    }
    for (double y : ys) {
      for (double line : SnapLines(o, true)) {
        if (std::abs(y - line) < kSnapEqual) {
          set.Add(false, line, std::min(m.X, o.X),
                  std::max(m.Right(), o.Right()));
        }
      }
    }
  }
  return std::move(set).Take();
}

Snap RunSnap(const std::vector<Rect>& others, std::vector<double> xs,
             std::vector<double> ys, bool spacing, const Rect& moving,
             double distance) {
  SnapCorrection cx = AlignOnAxis(others, xs, false, distance);
  SnapCorrection cy = AlignOnAxis(others, ys, true, distance);
  // The present gaps and spans of each axis, asked twice below.
  std::vector<SnapSpan> spans[2];
  std::vector<double> gaps[2];
  if (spacing) {
    for (int along_y = 0; along_y < 2; ++along_y) {
      spans[along_y] = SpansAlong(others, along_y != 0);
      gaps[along_y] = PresentGaps(spans[along_y]);
    }
    SnapCorrection* aligned[2] = {&cx, &cy};
    for (int along_y = 0; along_y < 2; ++along_y) {
      SnapCorrection g =
          GapSnapOnAxis(spans[along_y], gaps[along_y],
                        SpanAlong(moving, along_y != 0), distance);
      SnapCorrection& a = *aligned[along_y];
      if (g.found && (!a.found || std::abs(g.by) < std::abs(a.by))) a = g;
    }
  }

  Snap out;
  out.DX = cx.found ? cx.by : 0;
  out.DY = cy.found ? cy.by : 0;
  for (double& x : xs) x += out.DX;
  for (double& y : ys) y += out.DY;
  Rect moved = moving.Moved(out.DX, out.DY);
  out.Guides = CollectGuides(others, xs, ys, moved);
  if (spacing) {
    for (int along_y = 0; along_y < 2; ++along_y) {
      GapMarksOnAxis(spans[along_y], gaps[along_y],
                     SpanAlong(moved, along_y != 0), along_y != 0, out.Spacing);
    }
  }
  return out;
}

}  // namespace

namespace internal {

std::vector<double> gaps(const std::vector<Rect>& others, bool along_y) {
  return PresentGaps(SpansAlong(others, along_y));
}

}  // namespace internal

Snap SnapMove(const std::vector<Rect>& others, const Rect& moving,
              double distance) {
  return RunSnap(others, {moving.X, moving.CX(), moving.Right()},
                 {moving.Y, moving.CY(), moving.Bottom()}, true, moving,
                 distance);
}

Snap SnapEdges(const std::vector<Rect>& others, const std::vector<double>& xs,
               const std::vector<double>& ys, const Rect& moving,
               double distance) {
  return RunSnap(others, xs, ys, false, moving, distance);
}

}  // namespace lumbra::boards
