// The runner's pieces shared by the operations of this package.
#ifndef LUMBRA_FFMPEG_RUN_INTERNAL_H_
#define LUMBRA_FFMPEG_RUN_INTERNAL_H_

#include <chrono>
#include <string>
#include <string_view>

#include "childproc/run.h"
#include "core/context.h"
#include "core/error.h"

namespace lumbra::ffmpeg::internal {

// The absolute, lexically cleaned form of path.
std::string AbsPath(std::string_view path);

// "file:" and the absolute form of path: ffmpeg then takes neither a name
// that begins with "-" for an option nor "concat:..." for a protocol.
std::string FileArg(std::string_view path);

// The error of a failed child run: the context's error when it ended, a
// RunError "no progress for N s" for a silent child, else a RunError with
// the last line of standard error.
core::Error RunFailure(const core::Context& ctx, const core::Error& err,
                       const childproc::Output& out,
                       std::chrono::steady_clock::duration silence);

}  // namespace lumbra::ffmpeg::internal

#endif  // LUMBRA_FFMPEG_RUN_INTERNAL_H_
