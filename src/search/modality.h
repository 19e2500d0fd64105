// The kinds of meaning segments.
#ifndef LUMBRA_SEARCH_MODALITY_H_
#define LUMBRA_SEARCH_MODALITY_H_

#include <cstdint>

namespace lumbra::search {

// The kind of a segment. In an index, kDeleted marks a deleted row.
enum class Modality : uint8_t {
  kImage = 0,
  kText = 1,
  kAudio = 2,
  kDeleted = 255,
};

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_MODALITY_H_
