// Lines and their connections. A line's box encloses it and its props' Ends
// place its two ends as fractions of the box; each end is free, or bound
// (From, To) to a node, on the middle of a named side or where its outline
// meets the way toward the other end.
#ifndef LUMBRA_BOARDS_LINES_H_
#define LUMBRA_BOARDS_LINES_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "boards/geometry.h"
#include "boards/props.h"
#include "boards/tree.h"

namespace lumbra::boards {

// One bound line.
struct Connection {
  std::string Line;      // the line's id
  std::string From;      // the node its start is bound to; "" when free
  std::string To;        // the node its end is bound to; "" when free
  std::string FromSide;  // the sides of those bindings; "" when none
  std::string ToSide;

  bool operator==(const Connection&) const = default;
};

// True for "", "top", "right", "bottom" and "left".
bool ValidSide(std::string_view side);

// True for the kinds that can hold a line end: note, item, text, shape and
// sticker.
bool Bindable(std::string_view kind);

// The centre of the node's box (which rotation does not move).
Pos Middle(const BoardNode& node);

// The middle of that side of the node's box, turned with it; the centre for
// any other side.
Pos SidePoint(const BoardNode& node, std::string_view side);

// Where the ray from the node's centre toward (x, y) leaves its outline (an
// ellipse's or a diamond's for such shapes, else its box's).
Pos EdgeToward(const BoardNode& node, double x, double y);

// The line's two end points in board coordinates.
std::array<Pos, 2> LineEnds(const BoardNode& line, const Props& props);

// Sets the line's box, rotation 0 and props' Ends to run from (x1, y1) to
// (x2, y2), and its props text to props encoded. The box is never thinner
// than 1.
void PlaceLine(BoardNode& line, double x1, double y1, double x2, double y2, Props& props);

// Routes one line over nodes: its bound ends follow their nodes, and ends
// bound to a node that is gone, is the line itself or holds no line end are
// let go where they are. True when the line changed.
bool RouteLine(BoardNode& line, const Nodes& nodes);

// Routes every bound line of the list.
void Route(Nodes& nodes);

// Routes the lines among ids, in the order of the ids.
void RouteOnly(Nodes& nodes, const std::vector<std::string>& ids);

// The ids of the bound lines that are among ids and their descendants, or
// bound to one of them, in list order.
std::vector<std::string> Linked(const Nodes& nodes, const std::vector<std::string>& ids);

// The lines among ids and their descendants let go of nodes outside them.
void Detach(Nodes& nodes, const std::vector<std::string>& ids);

// One Connection per bound line, in list order.
std::vector<Connection> Connections(const Nodes& nodes);

// Where a dragged end at the pointer p attaches to node: the first side
// ("top", "right", "bottom", "left") whose middle lies within d of p, or ""
// and the outline point toward q.
struct Anchored {
  std::string Side;
  Pos At;

  bool operator==(const Anchored&) const = default;
};
Anchored Anchor(const BoardNode& node, double px, double py, double qx, double qy, double d);

// The id of the node that an end of the line line_id dropped at (x, y)
// binds to: the topmost visible bindable node whose box, grown by
// tolerance, holds the point; a text label lying wholly on a shape or note
// gives that shape or note. "" when none.
std::string BindTarget(const Nodes& nodes, std::string_view line_id, double x, double y,
                       double tolerance);

// The ids without those of bound lines.
std::vector<std::string> Arrangeable(const Nodes& nodes, const std::vector<std::string>& ids);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_LINES_H_
