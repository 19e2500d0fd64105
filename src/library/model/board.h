// A board of a library: a free canvas on which items are placed by
// reference, with notes, texts, shapes, lines, ink, stickers, frames and
// groups. These are the stored records; boards/<id>.json carries the same
// fields under the JSON keys noted.
#ifndef LUMBRA_LIBRARY_MODEL_BOARD_H_
#define LUMBRA_LIBRARY_MODEL_BOARD_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/timeutil.h"

namespace lumbra::library {

// One board (a row of `boards`).
struct Board {
  std::string ID;          // "id"
  std::string Name;        // "name"
  core::Time CreatedAt{};  // "createdAt", always written
  core::Time UpdatedAt{};  // "updatedAt", always written; the board's version
  std::string Bg;          // "bg": '' the dots, "grid", "none" or "#rrggbb"
  double ViewX = 0;        // "viewX", left out when 0
  double ViewY = 0;        // "viewY", left out when 0
  double Zoom = 0;         // "zoom", left out when 0 (fit when opened)
  std::string CoverCache;  // "coverCache", left out when empty
  core::Time PinnedAt{};   // "pinnedAt", left out when zero
  int64_t Position = 0;    // "position", left out when 0
  core::Time OpenedAt{};   // "openedAt", left out when zero
  int64_t Nodes = 0;       // never written: the number of the board's nodes

  bool operator==(const Board&) const = default;
};

// One node of a board (a row of `board_nodes`). A node list is kept in
// stacking order, bottom first; storing it sets each Z to its position.
struct BoardNode {
  std::string ID;        // "id", unique across the library's boards
  std::string Kind;      // "kind": one of kNodeKinds
  std::string ItemID;    // "itemId", left out when empty
  std::string ParentID;  // "parentId": the group or frame it is in
  double X = 0;          // "x"
  double Y = 0;          // "y"
  double W = 0;          // "w"
  double H = 0;          // "h"
  double Rotation = 0;   // "rotation": degrees clockwise, left out when 0
  int64_t Z = 0;         // "z"
  bool Locked = false;   // "locked", left out when false
  bool Hidden = false;   // "hidden", left out when false
  std::string Props;     // "props": the kind's own JSON, embedded as JSON;
                         // empty (or "{}") for none

  bool operator==(const BoardNode&) const = default;
};

// A change of a board's own fields; an absent field stays as it is.
struct BoardPatch {
  std::optional<std::string> Name;
  std::optional<std::string> Bg;
  std::optional<bool> Pinned;
};

// The node kinds, the only values BoardNode::Kind may take.
inline constexpr std::string_view kNodeItem = "item";
inline constexpr std::string_view kNodeNote = "note";
inline constexpr std::string_view kNodeText = "text";
inline constexpr std::string_view kNodeShape = "shape";
inline constexpr std::string_view kNodeLine = "line";
inline constexpr std::string_view kNodeStroke = "stroke";
inline constexpr std::string_view kNodeSticker = "sticker";
inline constexpr std::string_view kNodeFrame = "frame";
inline constexpr std::string_view kNodeGroup = "group";
inline constexpr std::array<std::string_view, 9> kNodeKinds = {
    kNodeItem,  kNodeNote,    kNodeText,  kNodeShape, kNodeLine,
    kNodeStroke, kNodeSticker, kNodeFrame, kNodeGroup};

// The content of a board's sidecar, boards/<id>.json: {"version": 1,
// "board": the board (without its node count), "nodes": every node in
// stacking order}.
struct BoardDoc {
  int64_t Version = 1;
  ::lumbra::library::Board Board;
  std::vector<BoardNode> Nodes;
};

// The most bytes of a board's sidecar: a larger board is refused when it is
// stored, and a larger file is skipped when the boards are restored.
inline constexpr int64_t kBoardFileLimit = int64_t{32} << 20;

// A board was changed by someone else since the caller read it: its
// updated_at is no longer the one the caller's nodes were read at.
extern const core::Error ErrBoardChanged;

// The "name" member of the node's props: the name an item node keeps for its
// placeholder. "" when the props are empty, no JSON object, or have no text
// "name".
std::string BoardItemName(const BoardNode& node);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_MODEL_BOARD_H_
