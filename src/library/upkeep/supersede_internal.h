// The library package's own helpers beside supersede.h.
#ifndef LUMBRA_LIBRARY_UPKEEP_SUPERSEDE_INTERNAL_H_
#define LUMBRA_LIBRARY_UPKEEP_SUPERSEDE_INTERNAL_H_

#include <string>
#include <string_view>

namespace lumbra::library {

// The note of an item that took another's place: its own, the other's when
// its own is blank, else both trimmed and joined by a line feed, cut to the
// note limit at the start of a UTF-8 character.
std::string mergedNote(std::string_view mine, std::string_view theirs);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_UPKEEP_SUPERSEDE_INTERNAL_H_
