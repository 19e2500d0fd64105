// Unpacking zip archives that come from outside into a folder, bounded in
// entries and bytes, never writing outside the folder and never creating
// links or devices.
#ifndef LUMBRA_ZIPUTIL_EXTRACT_H_
#define LUMBRA_ZIPUTIL_EXTRACT_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/error.h"

namespace lumbra::ziputil {

// The byte limit that a limit of 0 or less stands for (1 GiB).
inline constexpr int64_t kDefaultByteLimit = int64_t{1} << 30;
// The entry limit that a limit of 0 or less stands for.
inline constexpr int64_t kDefaultEntryLimit = 20000;

// Tells whether an entry, by its stored name, is to be passed over.
using SkipFunc = std::function<bool(std::string_view name)>;

// Unpacks the zip at archive into folder. Refuses, with an error wrapping
// ErrUnpack, an archive of more than entry_limit entries before writing
// anything; an entry that leaves the folder (ErrOutside); a link, device,
// pipe or socket (ErrNotFileOrFolder); and more than byte_limit bytes in all,
// by declared or by actual size (ErrUnpacksTooLarge). Entries under
// "__MACOSX/" and those `skip` names are passed over. Files get mode 0755
// when keep_exec is set and the entry is executable, else 0644; an existing
// file is never overwritten. Entries written before a failure stay.
core::Result<void> Extract(std::string_view archive, std::string_view folder,
                           int64_t byte_limit, int64_t entry_limit,
                           bool keep_exec, const SkipFunc& skip = nullptr);

}  // namespace lumbra::ziputil

#endif  // LUMBRA_ZIPUTIL_EXTRACT_H_
