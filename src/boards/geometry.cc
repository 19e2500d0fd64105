#include "boards/geometry.h"

#include <algorithm>

namespace lumbra::boards {

void Rect::Set(library::BoardNode& node) const {
  node.X = X;
  node.Y = Y;
  node.W = W;
  node.H = H;
}

bool Rect::Contains(double x, double y) const {
  return X <= x && x <= X + W && Y <= y && y <= Y + H;
}

bool Rect::Overlaps(const Rect& o) const {
  return X < o.X + o.W && o.X < X + W && Y < o.Y + o.H && o.Y < Y + H;
}

bool Rect::Intersects(const Rect& o) const {
  return X <= o.X + o.W && o.X <= X + W && Y <= o.Y + o.H && o.Y <= Y + H;
}

Rect Rect::Union(const Rect& o) const {
  if (*this == Rect{}) return o;
  if (o == Rect{}) return *this;
  double left = std::min(X, o.X);
  double top = std::min(Y, o.Y);
  double right = std::max(X + W, o.X + o.W);
  double bottom = std::max(Y + H, o.Y + o.H);
  return {left, top, right - left, bottom - top};
}

double ClampZoom(double z) { return std::min(kMaxZoom, std::max(kMinZoom, z)); }

Pos View::ToBox(double x, double y) const {
  double s = Scale();
  return {W / 2 + s * (x - CX), H / 2 + s * (y - CY)};
}

Pos View::ToCanvas(double px, double py) const {
  double s = Scale();
  return {(px - W / 2) / s + CX, (py - H / 2) / s + CY};
}

Rect View::RectToBox(const Rect& r) const {
  double s = Scale();
  return {W / 2 + (r.X - CX) * s, H / 2 + (r.Y - CY) * s, s * r.W, s * r.H};
}

Rect View::Visible() const {
  double s = Scale();
  return {CX - W / (2 * s), CY - H / (2 * s), W / s, H / s};
}

View View::Pan(double dx, double dy) const {
  double s = Scale();
  View v = *this;
  v.CX = CX + dx / s;
  v.CY = CY + dy / s;
  return v;
}

View View::ZoomAt(double z, double px, double py) const {
  double nz = ClampZoom(z);
  double s = Scale();
  double a = px - W / 2;
  double b = py - H / 2;
  View v = *this;
  v.CX = CX + a / s - a / nz;
  v.CY = CY + b / s - b / nz;
  v.Zoom = nz;
  return v;
}

View View::Fit(const Rect& box, double margin, double max) const {
  View v = *this;
  if (box.W <= 0 && box.H <= 0) {
    v.CX = box.X;
    v.CY = box.Y;
    v.Zoom = 1;
    return v;
  }
  Rect r = box;
  if (r.W <= 0 || r.H <= 0) r = r.Inset(1);  // a horizontal or vertical line
  double aw = std::max(1.0, W - 2 * margin);
  double ah = std::max(1.0, H - 2 * margin);
  v.Zoom = ClampZoom(std::min({max, aw / r.W, ah / r.H}));
  v.CX = r.CX();
  v.CY = r.CY();
  return v;
}

View View::FitIn(const Rect& r, double top, double right, double bottom, double left,
                 double margin, double max) const {
  View free = *this;
  free.W = std::max(1.0, W - left - right);
  free.H = std::max(1.0, H - top - bottom);
  View fit = free.Fit(r, margin, max);
  double s = fit.Scale();
  View v = *this;
  v.CX = fit.CX - (left - right) / (2 * s);
  v.CY = fit.CY - (top - bottom) / (2 * s);
  v.Zoom = fit.Zoom;
  return v;
}

}  // namespace lumbra::boards
