// The properties of a board node: the decoded form of its props text, and the
// small operations on it that every reader and writer of props goes through.
#ifndef LUMBRA_BOARDS_PROPS_H_
#define LUMBRA_BOARDS_PROPS_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "library/model/board.h"

namespace lumbra::boards {

// A line end bound to a node.
struct End {
  std::string Node;  // "node", always written: the bound node's id
  std::string Side;  // "side": "top", "right", "bottom", "left"; empty lets
                     // the line choose

  bool operator==(const End&) const = default;
};

// The props of a node. In the text every member is left out when empty, 0,
// false or absent, and "ends" when all four numbers are 0.
struct Props {
  std::string Name;          // "name": an item's kept name, a frame's title
  std::string Color;         // "color": "#rrggbb" of text, line, outline, ink
  std::string Fill;          // "fill": "#rrggbb"
  double Width = 0;          // "width": line, outline or nominal ink width
  double Opacity = 0;        // "opacity": see Alpha
  std::string Tool;          // "tool": the ink tool's name
  std::string Pts;           // "pts": the stroke text (ink.h)
  double BW = 0;             // "bw": the box width when Pts was encoded
  double BH = 0;             // "bh": the box height when Pts was encoded
  std::string Text;          // "text": a note's, a text's or a shape's words
  double Size = 0;           // "size": font size in points
  std::string Shape;         // "shape": the outline of a shape node
  double Radius = 0;         // "radius": corner radius
  std::array<double, 4> Ends{};  // "ends": x1, y1, x2, y2 as box fractions
  std::string Arrow;         // "arrow": "end", "both" or empty
  bool Dash = false;         // "dash"
  std::optional<End> From;   // "from": where a line's start is bound
  std::optional<End> To;     // "to": where a line's end is bound
  double Seq = 0;            // "seq": a frame's place in the presentation
  std::string Icon;          // "icon": kept as it is
  std::string Emoji;         // "emoji": a sticker's emoji
  std::string ArrangeLabel;  // "arrangeLabel": the text an arranged label was
                             // made with

  // The props text: a JSON object in field order, or "" when every field is
  // empty. Numbers that are not finite are left out.
  std::string Raw() const;
  // The opacity when above 0 and at most 1; else 1.
  double Alpha() const;
  // A copy with the kind's sizes scaled by min(sx, sy): width and radius of
  // lines and shapes, the font size of texts. Unchanged when that is <= 0.
  Props Scaled(std::string_view kind, double sx, double sy) const;
  // True when either end of a line is bound.
  bool Bound() const { return From.has_value() || To.has_value(); }

  bool operator==(const Props&) const = default;
};

// The props of node, decoded from its text. Never fails: members of the wrong
// type and unknown members are passed over, an unreadable text gives what
// was read before the fault (nothing for a text that is no JSON object).
Props PropsOf(const library::BoardNode& node);

// PropsOf of a bare props text.
Props ParseProps(std::string_view text);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_PROPS_H_
