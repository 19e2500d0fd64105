#include "boards/pages.h"

#include <algorithm>

#include "boards/arrange_internal.h"
#include "boards/boxes.h"
#include "boards/pages_internal.h"
#include "boards/props.h"
#include "boards/tree_internal.h"

namespace lumbra::boards {

namespace {

// The visible frames with their Seq, in list order.
struct Framed {
  const BoardNode* Node;
  Props P;
};
std::vector<Framed> VisibleFrames(const Nodes& nodes) {
  std::vector<Framed> out;
  for (const BoardNode& n : nodes) {
    if (n.Kind == library::kNodeFrame && internal::shown(nodes, n))
      out.push_back({&n, PropsOf(n)});
  }
  return out;
}

// The frames of VisibleFrames sorted stably by Seq.
std::vector<Framed> Ordered(const Nodes& nodes) {
  std::vector<Framed> out = VisibleFrames(nodes);
  std::stable_sort(
      out.begin(), out.end(),
      [](const Framed& a, const Framed& b) { return a.P.Seq < b.P.Seq; });
  return out;
}

}  // namespace

namespace internal {

std::vector<std::string> pageUnits(const Nodes& nodes,
                                   const std::vector<std::string>& ids) {
  auto annotation = [&](const std::string& id) {
    const int i = Index(nodes, id);
    return i >= 0 && IsAnnotation(nodes[i].Kind);
  };
  std::vector<Rect> content;
  for (const std::string& id : ids) {
    if (!annotation(id)) content.push_back(Bounds(nodes, {id}));
  }
  // True when r lies for at least half of its area on one content box.
  auto on_content = [&](const Rect& r) {
    const double area = std::max(r.W * r.H, 1e-9);
    return std::any_of(content.begin(), content.end(), [&](const Rect& c) {
      const double w = std::min(r.Right(), c.Right()) - std::max(r.X, c.X);
      const double h = std::min(r.Bottom(), c.Bottom()) - std::max(r.Y, c.Y);
      return w > 0 && h > 0 && w * h >= area / 2;
    });
  };
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    if (!annotation(id) || !on_content(Bounds(nodes, {id}))) out.push_back(id);
  }
  return out;
}

std::vector<std::vector<std::string>> readingRows(
    const Nodes& nodes, const std::vector<std::string>& ids) {
  std::vector<Piece> ps = pieces(nodes, ids);
  std::stable_sort(ps.begin(), ps.end(), [](const Piece& a, const Piece& b) {
    return a.R.CY() < b.R.CY();
  });
  struct Row {
    double Top;
    double Bottom;
    std::vector<Piece> Members;
  };
  std::vector<Row> rows;
  for (Piece& p : ps) {
    if (!rows.empty()) {
      Row& last = rows.back();
      const double overlap =
          std::min(last.Bottom, p.R.Bottom()) - std::max(last.Top, p.R.Y);
      if (overlap >= std::min(p.R.H, last.Bottom - last.Top) / 2) {
        last.Top = std::min(last.Top, p.R.Y);
        last.Bottom = std::max(last.Bottom, p.R.Bottom());
        last.Members.push_back(std::move(p));
        continue;
      }
    }
    rows.push_back({p.R.Y, p.R.Bottom(), {std::move(p)}});
  }
  std::vector<std::vector<std::string>> out;
  out.reserve(rows.size());
  for (Row& row : rows) {
    std::stable_sort(
        row.Members.begin(), row.Members.end(),
        [](const Piece& a, const Piece& b) { return a.R.X < b.R.X; });
    std::vector<std::string>& ids_of_row = out.emplace_back();
    for (Piece& p : row.Members) ids_of_row.push_back(std::move(p.ID));
  }
  return out;
}

}  // namespace internal

bool IsAnnotation(std::string_view kind) {
  return kind == library::kNodeLine || kind == library::kNodeNote ||
         kind == library::kNodeText || kind == library::kNodeShape ||
         kind == library::kNodeStroke || kind == library::kNodeSticker;
}

Nodes Frames(const Nodes& nodes) {
  Nodes out;
  for (const Framed& f : Ordered(nodes)) out.push_back(*f.Node);
  return out;
}

double NextSeq(const Nodes& nodes) {
  double top = 0;
  for (const Framed& f : VisibleFrames(nodes)) top = std::max(top, f.P.Seq);
  return top + 1;
}

std::vector<Page> Pages(const Nodes& nodes) {
  // The top-level content outside frames; a top-level node is visible
  // when it is not hidden itself.
  std::vector<std::string> content;
  IDSet present;
  for (const BoardNode& n : nodes) present.insert(n.ID);
  for (const BoardNode& n : nodes) {
    const bool top = n.ParentID.empty() || !present.contains(n.ParentID);
    if (top && !n.Hidden && n.Kind != library::kNodeFrame)
      content.push_back(n.ID);
  }
  std::vector<Page> out;
  const Rect overview = Bounds(nodes, content);
  if (overview.W > 0 || overview.H > 0) out.push_back({overview, "", ""});
  const std::vector<Framed> frames = Ordered(nodes);
  if (!frames.empty()) {
    for (const Framed& f : frames)
      out.push_back({Box(*f.Node), f.P.Name, f.Node->ID});
    return out;
  }
  for (const auto& row :
       internal::readingRows(nodes, internal::pageUnits(nodes, content))) {
    for (const std::string& id : row)
      out.push_back({Bounds(nodes, {id}), "", ""});
  }
  return out;
}

}  // namespace lumbra::boards
