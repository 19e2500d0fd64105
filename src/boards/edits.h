// Structural edits of a board's node list: moving, stacking, deleting,
// copying, grouping and ungrouping, and the clean-up after them. Groups act
// as a whole: an edit that names a member of a group acts on the outermost
// group holding it, with all its members.
//
// A unit is a top-level node with every node that reaches it through parent
// links, in list order; edits that restack cut the list into units and join
// them again, so each unit's nodes then stand together.
#ifndef LUMBRA_BOARDS_EDITS_H_
#define LUMBRA_BOARDS_EDITS_H_

#include <functional>
#include <string>
#include <vector>

#include "boards/tree.h"

namespace lumbra::boards {

// The stacking modes of Restack.
inline constexpr int kToFront = 2;
inline constexpr int kToBack = -2;
inline constexpr int kForward = 1;
inline constexpr int kBackward = -1;

// A node list with the ids to select afterwards.
struct Edited {
  Nodes List;
  std::vector<std::string> IDs;
};

// Moves the nodes of ids and their descendants by (dx, dy), in place; bound
// lines are not routed. Returns the ids moved.
IDSet Move(Nodes& nodes, const std::vector<std::string>& ids, double dx, double dy);

// The list with the units of ids brought to the front (kToFront), sent to
// the back (kToBack), or moved one unit forward or backward; any other mode
// keeps the order of the units.
Nodes Restack(const Nodes& nodes, const std::vector<std::string>& ids, int mode);

// The list with the unit of id put at position (0 the bottom, clamped to the
// number of other units: on top); unchanged when id names no node.
Nodes MoveTo(const Nodes& nodes, const std::string& id, int position);

// The list without the nodes of ids and their descendants, tidied. Lines
// bound to a removed node stay, let go at that end.
Nodes Remove(const Nodes& nodes, const std::vector<std::string>& ids);

// Routes every line, deletes the groups left without members and fits each
// other group's box around its members. Changes nodes and returns it.
Nodes& Tidy(Nodes& nodes);

// The list with copies of the nodes of ids and their descendants added on
// top, moved by (dx, dy) and unlocked, each with an id from new_id; line
// ends bound to copied nodes follow the copies, others are let go. IDs:
// the top-level copies.
Edited Copy(const Nodes& nodes, const std::vector<std::string>& ids,
            const std::function<std::string()>& new_id, double dx, double dy);

// The list with the units of ids gathered under a new group group_id,
// placed where the topmost of them stood, tidied; unchanged for fewer than
// two units.
Nodes Group(const Nodes& nodes, const std::vector<std::string>& ids,
            const std::string& group_id);

// The list without the groups among ids, their direct members made
// top-level. IDs: the freed members, then the ids that named no group.
Edited Ungroup(const Nodes& nodes, const std::vector<std::string>& ids);

}  // namespace lumbra::boards

#endif  // LUMBRA_BOARDS_EDITS_H_
