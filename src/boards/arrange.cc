#include "boards/arrange.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "boards/arrange_internal.h"
#include "boards/boxes.h"
#include "boards/edits.h"
#include "boards/tree_internal.h"
#include "core/json.h"

namespace lumbra::boards {

namespace internal {

std::vector<Piece> pieces(const Nodes& nodes,
                          const std::vector<std::string>& ids) {
  std::vector<Piece> out;
  out.reserve(ids.size());
  for (const std::string& id : ids) out.push_back({id, Bounds(nodes, {id})});
  return out;
}

}  // namespace internal

namespace {

using internal::Piece;

// True when a comes before b in reading order: a clearly higher, or on
// about the same line and further left. The relation need not be a strict
// weak ordering (rows overlap loosely), so it is only used by ReadingOrder.
bool ReadsBefore(const Rect& a, const Rect& b) {
  if (std::abs(a.CY() - b.CY()) > std::min(a.H, b.H) / 2)
    return a.CY() < b.CY();
  return a.CX() < b.CX();
}

// Sorts the pieces stably into reading order by insertion, which stays
// sound for a relation that is not a strict weak ordering (std::sort and
// std::stable_sort do not promise that).
void ReadingOrder(std::vector<Piece>& ps) {
  for (size_t i = 1; i < ps.size(); ++i) {
    for (size_t k = i; k > 0 && ReadsBefore(ps[k].R, ps[k - 1].R); --k)
      std::swap(ps[k], ps[k - 1]);
  }
}

// The largest width and the largest height among the pieces.
Extent Cell(const std::vector<Piece>& ps) {
  Extent cell{0, 0};
  for (const Piece& p : ps) {
    cell.first = std::max(cell.first, p.R.W);
    cell.second = std::max(cell.second, p.R.H);
  }
  return cell;
}

// The columns of a grid for n pieces: ⌈√n⌉.
int GridColumns(size_t n) {
  return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
}

// The top-left corner that puts r in cell k of a grid of columns cells from
// (x, y), centred in the cell.
Pos GridCorner(const Rect& r, size_t k, int columns, const Extent& cell,
               double x, double y, double gap) {
  const double col = static_cast<double>(k % columns);
  const double row = static_cast<double>(k / columns);
  return {x + col * (cell.first + gap) + (cell.first - r.W) / 2,
          y + row * (cell.second + gap) + (cell.second - r.H) / 2};
}

// The size of an item's picture: its pixels, else its thumbnail's, else 1 by 1.
Extent ItemShape(const library::Item& item) {
  if (item.Width >= 1 && item.Height >= 1) {
    return {static_cast<double>(item.Width), static_cast<double>(item.Height)};
  }
  if (item.ThumbW >= 1 && item.ThumbH >= 1) {
    return {static_cast<double>(item.ThumbW), static_cast<double>(item.ThumbH)};
  }
  return {1, 1};
}

}  // namespace

void Align(Nodes& nodes, const std::vector<std::string>& ids, int mode) {
  if (ids.size() < 2) return;
  const Rect s = Bounds(nodes, ids);
  for (const std::string& id : ids) {
    const Rect b = Bounds(nodes, {id});
    double dx = 0;
    double dy = 0;
    switch (mode) {
      case kAlignLeft:
        dx = s.X - b.X;
        break;
      case kAlignCentre:
        dx = s.CX() - b.CX();
        break;
      case kAlignRight:
        dx = s.Right() - b.Right();
        break;
      case kAlignTop:
        dy = s.Y - b.Y;
        break;
      case kAlignMiddle:
        dy = s.CY() - b.CY();
        break;
      case kAlignBottom:
        dy = s.Bottom() - b.Bottom();
        break;
      default:
        break;
    }
    if (dx != 0 || dy != 0) Move(nodes, {id}, dx, dy);
  }
  Tidy(nodes);
}

void Distribute(Nodes& nodes, const std::vector<std::string>& ids,
                bool vertical) {
  if (ids.size() < 3) return;
  std::vector<Piece> ps = internal::pieces(nodes, ids);
  auto near = [vertical](const Rect& r) { return vertical ? r.Y : r.X; };
  auto size = [vertical](const Rect& r) { return vertical ? r.H : r.W; };
  double sum = 0;
  for (const Piece& p : ps) sum += size(p.R);
  std::stable_sort(ps.begin(), ps.end(), [&](const Piece& a, const Piece& b) {
    return near(a.R) < near(b.R);
  });
  const Rect s = Bounds(nodes, ids);
  const double gap = (size(s) - sum) / static_cast<double>(ps.size() - 1);
  double at = near(s);
  for (const Piece& p : ps) {
    const double d = at - near(p.R);
    if (d != 0) Move(nodes, {p.ID}, vertical ? 0 : d, vertical ? d : 0);
    at += size(p.R) + gap;
  }
  Tidy(nodes);
}

void TidyGrid(Nodes& nodes, const std::vector<std::string>& ids, double gap) {
  if (ids.size() < 2) return;
  std::vector<Piece> ps = internal::pieces(nodes, ids);
  const Extent cell = Cell(ps);
  ReadingOrder(ps);
  const int columns = GridColumns(ps.size());
  const Rect s = Bounds(nodes, ids);
  for (size_t k = 0; k < ps.size(); ++k) {
    const Pos to = GridCorner(ps[k].R, k, columns, cell, s.X, s.Y, gap);
    Move(nodes, {ps[k].ID}, to.X - ps[k].R.X, to.Y - ps[k].R.Y);
  }
  Tidy(nodes);
}

Rect Flow(Nodes& nodes, const std::vector<std::string>& ids, int columns,
          double x, double y, double gap) {
  Rect covered{x, y, 0, 0};
  if (ids.empty()) return covered;
  const std::vector<Piece> ps = internal::pieces(nodes, ids);
  const Extent cell = Cell(ps);
  const size_t n = ps.size();
  if (columns < 1) columns = GridColumns(n);
  const bool grid = static_cast<size_t>(columns) < n && columns != 1;
  double along =
      0;  // the widths or heights of the nodes placed so far, with their gaps
  for (size_t i = 0; i < n; ++i) {
    const Rect& r = ps[i].R;
    Pos to;
    if (grid) {
      to = GridCorner(r, i, columns, cell, x, y, gap);
    } else if (columns == 1) {
      to = {x + (cell.first - r.W) / 2, y + along};
      along += r.H + gap;
    } else {
      to = {x + along, y + (cell.second - r.H) / 2};
      along += r.W + gap;
    }
    Move(nodes, {ps[i].ID}, to.X - r.X, to.Y - r.Y);
    covered = covered.Union(r.Moved(to.X - r.X, to.Y - r.Y));
  }
  Tidy(nodes);
  return covered;
}

std::vector<Rect> Rows(const std::vector<Extent>& sizes, double x, double y,
                       double row_height, double gap, double aspect) {
  std::vector<Rect> out;
  if (sizes.empty()) return out;
  std::vector<double> widths;
  widths.reserve(sizes.size());
  double area = 0;
  for (const auto& [w, h] : sizes) {
    widths.push_back(h > 0 ? w * row_height / h : row_height);
    area += (widths.back() + gap) * (row_height + gap);
  }
  if (!(aspect > 0)) aspect = 1.6;
  const double limit = std::max(row_height, std::sqrt(area * aspect));
  double cursor = x;
  double top = y;
  out.reserve(sizes.size());
  for (double w : widths) {
    // The first box of a row never wraps, however wide it is.
    if (cursor > x && cursor + w / 2 > x + limit) {
      top += row_height + gap;
      cursor = x;
    }
    out.push_back({cursor, top, w, row_height});
    cursor += w + gap;
  }
  return out;
}

Pos Place(const std::vector<Rect>& occupied, double w, double h, double cx,
          double cy, double gap) {
  const double x0 = cx - w / 2;
  const double y0 = cy - h / 2;
  auto free = [&](double x, double y) {
    const Rect test = Rect{x, y, w, h}.Inset(gap / 2);
    return std::none_of(occupied.begin(), occupied.end(),
                        [&](const Rect& o) { return test.Overlaps(o); });
  };
  if (free(x0, y0)) return {x0, y0};
  const double step = std::max(40.0, std::min(w, h) / 2);
  constexpr int kRings = 24;
  for (int i = 1; i <= kRings; ++i) {
    std::optional<Pos> best;
    double best_d = std::numeric_limits<double>::infinity();
    for (int j = -i; j <= i; ++j) {
      const int offsets[4][2] = {{j, -i}, {j, i}, {-i, j}, {i, j}};
      for (const auto& [dx, dy] : offsets) {
        const double d = std::hypot(dx * step, dy * step);
        if (!(d < best_d)) continue;
        const double x = x0 + dx * step;
        const double y = y0 + dy * step;
        if (free(x, y)) {
          best = Pos{x, y};
          best_d = d;
        }
      }
    }
    if (best) return *best;
  }
  Rect all;
  for (const Rect& o : occupied) all = all.Union(o);
  return {all.Right() + 2 * gap, all.Y};
}

Nodes ItemNodes(const std::vector<library::Item>& items,
                const std::function<std::string()>& new_id, double x, double y,
                double row_height, double gap) {
  std::vector<Extent> sizes;
  sizes.reserve(items.size());
  for (const library::Item& item : items) sizes.push_back(ItemShape(item));
  const std::vector<Rect> boxes =
      Rows(sizes, x, y, row_height > 0 ? row_height : 240, gap, 1.6);
  Nodes out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    BoardNode n;
    n.ID = new_id();
    n.Kind = std::string(library::kNodeItem);
    n.ItemID = items[i].ID;
    boxes[i].Set(n);
    // The props always hold "name", even an empty one.
    n.Props = core::EncodeJSON(core::Json{{"name", items[i].Name}});
    out.push_back(std::move(n));
  }
  return out;
}

void Placed(const Nodes& existing, Nodes& added, double cx, double cy,
            double gap) {
  if (added.empty()) return;
  std::vector<Rect> occupied;
  for (const BoardNode& n : existing) {
    if (internal::isContainer(n) || !internal::shown(existing, n)) continue;
    occupied.push_back({n.X, n.Y, n.W, n.H});
  }
  const Rect block = All(added);
  const Pos at = Place(occupied, block.W, block.H, cx, cy, gap);
  Move(added, Tops(added), at.X - block.X, at.Y - block.Y);
}

}  // namespace lumbra::boards
