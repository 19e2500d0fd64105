// The steps of the media prober, apart so that tests reach each one.
#ifndef LUMBRA_MEDIA_PROBER_INTERNAL_H_
#define LUMBRA_MEDIA_PROBER_INTERNAL_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "ffmpeg/probe.h"
#include "media/meta.h"
#include "media/prober.h"

namespace lumbra::media::internal {

// The largest file the PDF text scan reads: 512 MiB.
inline constexpr int64_t kMaxPDFScan = int64_t{512} << 20;
// The bytes of an SVG file its text scan reads.
inline constexpr size_t kSVGHead = 65536;

// The extension of the path's last element, lower case, without the dot.
std::string ExtOf(std::string_view path);

// The record filled from ffprobe's answer, with the shown size and duration.
Probed FromFFprobe(const ffmpeg::Probe& probe);
// The record filled from the engine's answer.
Probed FromEngine(const ProbeResult& result);

// The normalised tags and the camera facts of a container's tags, added to
// meta (names already set stay).
void ReadTags(const std::map<std::string, std::string>& tags, Meta& meta);

// A position in ISO 6709 form ("+48.8583+002.2945+035.000/"); nothing when
// it does not read or lies out of range.
std::optional<GPS> ParseISO6709(std::string_view text);

// Fills meta's Image, Camera, Keywords and Tags from a picture property map
// and returns the shown width and height.
std::pair<int64_t, int64_t> FillFromProperties(const core::Json& props,
                                               Meta& meta);

// The width and height an SVG text's opening tag declares, in pixels.
std::optional<std::pair<int64_t, int64_t>> SVGSize(std::string_view head);

// The page count of the PDF at path by a scan of its text; "not a PDF" when
// it does not begin with "%PDF", a wrap of atomicfile::ErrTooLarge above
// kMaxPDFScan bytes.
core::Result<int64_t> CountPDFPages(const std::string& path);
// The same over the document's bytes.
core::Result<int64_t> CountPDFPagesIn(std::string_view data);

// The picture, PDF and sound-and-video steps of Probe, filling out.
void ProbePicture(const Prober& prober, const std::string& path,
                  const std::string& ext, Probed& out);
void ProbePDF(const Prober& prober, const std::string& path, Probed& out);
void ProbeSoundAndVideo(const Prober& prober, const core::Context& ctx,
                        const std::string& path, Probed& out);

}  // namespace lumbra::media::internal

#endif  // LUMBRA_MEDIA_PROBER_INTERNAL_H_
