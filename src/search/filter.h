// The conditions a search text sets with key:value words.
#ifndef LUMBRA_SEARCH_FILTER_H_
#define LUMBRA_SEARCH_FILTER_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/timeutil.h"

namespace lumbra::search {

// The filter words of a search text. Repeated list words append in the
// order written; a later archive, rating or date word overwrites an earlier
// one (a span and a calendar date are the same date condition). The zero
// value sets no condition.
struct Filter {
  std::vector<std::string> Kinds;       // kind names ("image", "video", ...)
  std::vector<std::string> NotKinds;    // the same, negated
  std::vector<std::string> Exts;        // lower case, without a leading "."
  std::vector<std::string> NotExts;     // the same, negated
  std::vector<std::string> Tags;        // tag names as written
  std::vector<std::string> NotTags;     // the same, negated
  std::vector<std::string> Folders;     // folder names as written
  std::vector<std::string> NotFolders;  // the same, negated
  std::string
      RatingOp;    // "=", ">=", "<=", ">" or "<"; empty: no rating condition
  int Rating = 0;  // 0 to 5, meaningful only with RatingOp
  std::chrono::nanoseconds AddedWithin{
      0};  // added within this span before now; 0: none
  std::optional<core::Time>
      AddedSince;                // added on or after this moment; unset: none
  std::vector<std::string> Has;  // "highlight" or "annotation"
  std::vector<std::string> NotHas;  // the same, negated
  int Archived = 0;  // 1 archived items only, -1 none of them, 0 not given

  // True when no condition is set.
  bool Empty() const;

  bool operator==(const Filter&) const = default;
};

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_FILTER_H_
