// Board geometry: boxes in board units (x to the right, y downwards) and the
// viewport through which a board is seen on a screen.
#ifndef LUMBRA_BOARDS_GEOMETRY_H_
#define LUMBRA_BOARDS_GEOMETRY_H_

#include "library/model/board.h"

namespace lumbra::boards {

// A point, in board units or screen points as the operation says.
struct Pos {
  double X = 0;
  double Y = 0;

  bool operator==(const Pos&) const = default;
};

// An axis-aligned box. The zero Rect stands for no box in Union.
struct Rect {
  double X = 0;  // left
  double Y = 0;  // top
  double W = 0;
  double H = 0;

  // Writes the box into the node's X, Y, W, H.
  void Set(library::BoardNode& node) const;
  double Right() const { return X + W; }
  double Bottom() const { return Y + H; }
  double CX() const { return X + W / 2; }
  double CY() const { return Y + H / 2; }
  // True only when both W <= 0 and H <= 0.
  bool Empty() const { return W <= 0 && H <= 0; }
  Rect Moved(double dx, double dy) const { return {X + dx, Y + dy, W, H}; }
  // The point lies in the box, edges included.
  bool Contains(double x, double y) const;
  // The boxes share area; touching edges do not overlap.
  bool Overlaps(const Rect& o) const;
  // The boxes overlap or touch.
  bool Intersects(const Rect& o) const;
  // The smallest box around both; a zero Rect on either side gives the other.
  Rect Union(const Rect& o) const;
  // The box grown by d on every side (a negative d shrinks it).
  Rect Inset(double d) const { return {X - d, Y - d, W + 2 * d, H + 2 * d}; }

  bool operator==(const Rect&) const = default;
};

// The allowed zoom range.
inline constexpr double kMinZoom = 0.1;
inline constexpr double kMaxZoom = 8;

// z held to the range kMinZoom to kMaxZoom.
double ClampZoom(double z);

// A viewport: the board point at its middle, the zoom (screen points per
// board unit) and its size in screen points.
struct View {
  double CX = 0;
  double CY = 0;
  double Zoom = 0;
  double W = 0;
  double H = 0;

  // The zoom used to convert coordinates: Zoom when above 0, else 1.
  double Scale() const { return Zoom > 0 ? Zoom : 1; }
  // The screen point of a board point.
  Pos ToBox(double x, double y) const;
  // The board point of a screen point.
  Pos ToCanvas(double px, double py) const;
  // The screen box of a board box.
  Rect RectToBox(const Rect& r) const;
  // The board box that the viewport shows.
  Rect Visible() const;
  // The view moved by a screen distance; Zoom, W and H unchanged.
  View Pan(double dx, double dy) const;
  // The view zoomed to z (clamped) keeping the board point under the screen
  // point (px, py) in place.
  View ZoomAt(double z, double px, double py) const;
  // The view that shows r whole, within margin screen points of the edges,
  // at a zoom of at most max (then clamped to the allowed range).
  View Fit(const Rect& r, double margin, double max) const;
  // Fit into the part of the viewport that the screen insets leave free.
  View FitIn(const Rect& r, double top, double right, double bottom, double left,
             double margin, double max) const;

  bool operator==(const View&) const = default;
};

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_GEOMETRY_H_
