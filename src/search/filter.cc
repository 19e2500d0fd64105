#include "search/filter.h"

namespace lumbra::search {

bool Filter::Empty() const {
  return Kinds.empty() && NotKinds.empty() && Exts.empty() && NotExts.empty() &&
         Tags.empty() && NotTags.empty() && Folders.empty() &&
         NotFolders.empty() && Has.empty() && NotHas.empty() && Archived == 0 &&
         RatingOp.empty() && AddedWithin.count() == 0 &&
         !AddedSince.has_value();
}

}  // namespace lumbra::search
