// Stitching a long screenshot from the pictures of its parts, each covering
// a band of rows, into the row-indexed PNG of png_writer.h.
#ifndef LUMBRA_LONGSHOT_STITCH_H_
#define LUMBRA_LONGSHOT_STITCH_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "longshot/png_writer.h"
#include "safeimage/reader.h"

namespace lumbra::longshot {

// One band of the finished picture and the uploaded file that holds it.
struct Part {
  int64_t File = 0;  // "file": index of the uploaded picture, from 0
  int64_t Y = 0;     // "y": the first row it covers
  int64_t H = 0;     // "h": how many rows it covers
};

// What the client sends with the parts.
struct Manifest {
  int64_t Version = 0;  // "version": 1
  int64_t Width = 0;    // "width"
  int64_t Height = 0;   // "height"
  double DPR = 0;       // "dpr", left out when 0; carried, not used
  std::vector<Part> Parts;  // "parts", in any order

  // Nil when the manifest describes a picture that n files can make: version
  // 1, sides within 32768 × 16777216, every part naming one of the n files,
  // of 1 to 16384 rows (and at most 120,000,000 pixels), and no rows left
  // uncovered ("longshot: rows %d–%d missing").
  core::Result<void> Check(int64_t n) const;
};

// The manifest in its JSON text; unknown keys are ignored.
core::Result<Manifest> ParseManifest(std::string_view text);

// Opens uploaded file i for reading; the stream is closed when dropped.
using OpenFunc =
    std::function<core::Result<std::unique_ptr<safeimage::Reader>>(int64_t)>;

// Checks the manifest, decodes its parts in order of Y on a second thread
// (one part waiting at most) and writes the finished PNG to dest, which must
// start empty. Where parts overlap, the earlier part supplies the rows. A
// part's picture is refused from its header above 32768 × 16384 or
// 120,000,000 pixels. A failure leaves a partial file for the caller to
// remove.
core::Result<void> Stitch(WriteFunc dest, const Manifest& m, int64_t n,
                          const OpenFunc& open);

}  // namespace lumbra::longshot

#endif  // LUMBRA_LONGSHOT_STITCH_H_
