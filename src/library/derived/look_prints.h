// Look prints of a library's pictures: the print (lookprint/print.h) of
// every live image item, made from the picture its analysis reads, kept in
// the table look_prints, one row per item, with what it was made of (the
// content hash, or "stamp:<size>:<modification ms>" without one). Prints are
// derived data: they live only in the database, never in the sidecars.
// Writing a print resets its item's matching state and drops its look-alike
// pairs, so that a changed picture is compared again.
//
// The package's own helpers of the same subject are in look_prints_internal.h.
#ifndef LUMBRA_LIBRARY_DERIVED_LOOK_PRINTS_H_
#define LUMBRA_LIBRARY_DERIVED_LOOK_PRINTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "library/model/item.h"

namespace lumbra::library {

class Library;

// The problem of a picture that has no print: its analysis picture could
// not be read (gone, over the pixel limit, or not decodable).
inline constexpr std::string_view kNoThumbnail = "no_thumbnail";

// What an item's print is made of: its content hash, else
// "stamp:<size>:<file time in Unix ms>" (0 for an unknown time).
std::string LookPrintHash(const Item& item);

// Makes and stores the print of an image item from its analysis picture;
// any other kind, and an item without an analysis picture, is left alone. A
// picture that cannot be read stores the zero print with the problem
// "no_thumbnail". A missing item fails as reading it does; a failed write:
// "look-alike print". The thumbnail job's look hook.
core::Result<void> MakeLookPrint(Library& lib, const core::Context& ctx,
                                 std::string_view id);

// The live image items whose thumbnail is ready (pictures), those of them
// with a current-version print without problem (printed), and those whose
// print was matched (matched). Failure: "look-alike coverage".
struct LookCoverageCounts {
  int64_t printed = 0;
  int64_t matched = 0;
  int64_t pictures = 0;

  bool operator==(const LookCoverageCounts&) const = default;
};
core::Result<LookCoverageCounts> LookCoverage(Library& lib,
                                              const core::Context& ctx);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_DERIVED_LOOK_PRINTS_H_
