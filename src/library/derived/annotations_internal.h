// The library package's own helpers beside annotations.h, for its files only.
#ifndef LUMBRA_LIBRARY_DERIVED_ANNOTATIONS_INTERNAL_H_
#define LUMBRA_LIBRARY_DERIVED_ANNOTATIONS_INTERNAL_H_

#include <string_view>

#include "library/derived/annotations.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

// The upsert of one annotations row of the item, as given (no check); a row
// with the same id that belongs to another item is left untouched. Zero
// times are stored as 0.
store::sqlitedb::Statement annotationStmt(std::string_view id,
                                          const Annotation& annotation);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_ANNOTATIONS_INTERNAL_H_
