// Finding an ffmpeg on the machine and inspecting one.
#ifndef LUMBRA_FFMPEG_INSPECT_H_
#define LUMBRA_FFMPEG_INSPECT_H_

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "ffmpeg/tool.h"

namespace lumbra::ffmpeg {

// The ffmpeg that ships with the program: the development override
// KOV_FFMPEG when set (outside release builds), else the first usable of
// <program folder>/../Helpers/ffmpeg, <resources>/../Helpers/ffmpeg,
// <resources>/../bundle/ffmpeg/Helpers/ffmpeg and FindSystem's first answer;
// empty when none. resources may be empty.
std::string FindBundled(std::string_view resources);

// Remembers the path FindBundled gave at start-up; Bundled answers it.
void SetBundled(std::string path);
std::string Bundled();

// The usable system installs, in search order, without two that resolve to
// the same file: /usr/local/bin/ffmpeg, /usr/bin/ffmpeg, then the PATH's.
std::vector<std::string> FindSystem();

// Runs the ffmpeg at path (at most 20 s for its runs) and reads its version,
// licence, configuration, encoders and filters, and the ffprobe beside it.
core::Result<std::shared_ptr<const Tool>> Inspect(const core::Context& ctx,
                                                  std::string_view path);

namespace internal {
// FindSystem over the given candidates.
std::vector<std::string> FindSystemIn(
    const std::vector<std::string>& candidates);
// The version word and the build configuration of "-version" output.
std::string ParseVersion(std::string_view text);
std::string ParseConfig(std::string_view text);
// "nonfree", "GPL" or "LGPL" for a build configuration.
std::string LicenceOf(std::string_view config);
// The names of an "-encoders" or "-filters" listing.
std::set<std::string, std::less<>> ParseList(std::string_view text);
// The ffprobe path beside an ffmpeg path ("" when the name has no "ffmpeg").
std::string ProbePathBeside(std::string_view ffmpeg);
}  // namespace internal

}  // namespace lumbra::ffmpeg

#endif  // LUMBRA_FFMPEG_INSPECT_H_
