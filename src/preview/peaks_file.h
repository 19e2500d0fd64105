// The bytes of a peaks file.
#ifndef LUMBRA_PREVIEW_PEAKS_FILE_H_
#define LUMBRA_PREVIEW_PEAKS_FILE_H_

#include <string>
#include <string_view>

#include "core/error.h"
#include "ffmpeg/peaks.h"

namespace lumbra::preview {

// "KOVPEAK1", the count, the duration, the minimums and the maximums.
std::string EncodePeaks(const ffmpeg::Peaks& p);
// "preview: not a peaks file" for a short or foreign file, "preview: bad
// peaks file" for a count above 1,048,576, a body not twice the count, or a
// NaN duration.
core::Result<ffmpeg::Peaks> DecodePeaks(std::string_view data);

}  // namespace lumbra::preview

#endif  // LUMBRA_PREVIEW_PEAKS_FILE_H_
