// The refusals of zip unpacking and of budgeted reads.
#ifndef LUMBRA_ZIPUTIL_ERRORS_H_
#define LUMBRA_ZIPUTIL_ERRORS_H_

#include "core/error.h"

namespace lumbra::ziputil {

// "ziputil: the zip cannot be unpacked": every failure of Extract wraps it.
extern const core::Error ErrUnpack;
// "the zip has too many entries" (wraps ErrUnpack).
extern const core::Error ErrTooManyEntries;
// "an entry's path leaves the folder" (wraps ErrUnpack).
extern const core::Error ErrOutside;
// "an entry is neither a file nor a folder" (wraps ErrUnpack).
extern const core::Error ErrNotFileOrFolder;
// "the zip unpacks too large" (wraps ErrUnpack).
extern const core::Error ErrUnpacksTooLarge;
// "ziputil: read as much as allowed": a budget reader hit its cap.
extern const core::Error ErrBudget;

}  // namespace lumbra::ziputil

#endif  // LUMBRA_ZIPUTIL_ERRORS_H_
