#include "ziputil/errors.h"

namespace lumbra::ziputil {

// An error keeps one cause, so the specific refusals unwrap to ErrUnpack
// themselves: a caller can test a refusal for its kind and for ErrUnpack.
// ErrUnpack is defined first, as the others copy it.
const core::Error ErrUnpack =
    core::Error::Sentinel("ziputil: the zip cannot be unpacked");
const core::Error ErrTooManyEntries =
    core::Error::Sentinel("the zip has too many entries").WithCause(ErrUnpack);
const core::Error ErrOutside =
    core::Error::Sentinel("an entry's path leaves the folder")
        .WithCause(ErrUnpack);
const core::Error ErrNotFileOrFolder =
    core::Error::Sentinel("an entry is neither a file nor a folder")
        .WithCause(ErrUnpack);
const core::Error ErrUnpacksTooLarge =
    core::Error::Sentinel("the zip unpacks too large").WithCause(ErrUnpack);
const core::Error ErrBudget =
    core::Error::Sentinel("ziputil: read as much as allowed");

}  // namespace lumbra::ziputil
