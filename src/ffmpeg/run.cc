#include "ffmpeg/run.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "atomicfile/mkdir_all.h"
#include "childproc/run.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "ffmpeg/run_internal.h"

namespace lumbra::ffmpeg {

const core::Error ErrNotSetUp = core::Error::Sentinel("ffmpeg is not set up");
const core::Error ErrNoAudio = core::Error::Sentinel("ffmpeg: no audio stream");

namespace {

constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kMaxTail = 300;

// Every run asks for machine-readable progress on standard output and keeps
// standard error to errors.
const char* const kCommonArgs[] = {"-hide_banner", "-nostdin", "-y",
                                   "-loglevel",    "error",    "-nostats",
                                   "-progress",    "pipe:1"};

void Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace

core::Error NewRunError(const core::Error& err, std::string tail) {
  std::string text = "ffmpeg: " + (tail.empty() ? err.Message() : tail);
  return core::Error(std::move(text))
      .WithCause(err)
      .WithDetails(RunError{err, std::move(tail)});
}

core::Error NewNoEncoderError(std::string format) {
  std::string text = "this ffmpeg cannot encode " + format;
  return core::Error(std::move(text))
      .WithDetails(NoEncoderError{std::move(format)});
}

std::string LastLine(std::string_view text) {
  text = core::TrimSpace(text);
  while (!text.empty()) {
    size_t nl = text.rfind('\n');
    std::string_view line = core::TrimSpace(
        nl == std::string_view::npos ? text : text.substr(nl + 1));
    if (!line.empty()) {
      if (line.size() > kMaxTail)
        return std::string(line.substr(0, kMaxTail)) + "…";
      return std::string(line);
    }
    if (nl == std::string_view::npos) break;
    text = text.substr(0, nl);
  }
  return "";
}

std::string PartPath(std::string_view output) {
  std::string dir = core::Dir(output);
  std::string name = core::Base(output);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  std::string stem = name.substr(0, name.size() - ext.size());
  return core::Join(dir, "." + stem + ".part" + ext);
}

void ProgressReader::Feed(std::string_view chunk) {
  if (stopped_) return;
  pending_.append(chunk);
  size_t start = 0;
  for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos;
       start = nl + 1) {
    if (nl - start > kMaxLine) {
      stopped_ = true;
      break;
    }
    Line(std::string_view(pending_).substr(start, nl - start));
  }
  pending_.erase(0, start);
  if (stopped_ || pending_.size() > kMaxLine) {
    stopped_ = true;
    pending_.clear();
    pending_.shrink_to_fit();
  }
}

void ProgressReader::Line(std::string_view line) {
  if (!progress_ || duration_ <= 0) return;
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = line.substr(0, eq);
  if (key != "out_time_us" && key != "out_time_ms") return;
  std::string value(core::TrimSpace(line.substr(eq + 1)));
  long long us = 0;
  int used = 0;
  if (std::sscanf(value.c_str(), "%lld%n", &us, &used) != 1 ||
      used != static_cast<int>(value.size()) || us < 1) {
    return;
  }
  progress_(std::min(static_cast<double>(us) / 1e6 / duration_, 0.999));
}

core::Result<void> Tool::Execute(const core::Context& ctx,
                                 const std::vector<std::string>& args,
                                 const ProgressFunc& progress,
                                 double duration) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  ProgressReader reader(progress, duration);
  childproc::Command cmd;
  cmd.path = FFmpeg;
  cmd.args.assign(std::begin(kCommonArgs), std::end(kCommonArgs));
  cmd.args.insert(cmd.args.end(), args.begin(), args.end());
  cmd.on_stdout = [&reader](std::string_view chunk) -> core::Result<void> {
    reader.Feed(chunk);
    return {};
  };
  cmd.silence = silence_limit;
  childproc::Output out;
  auto r = childproc::Run(ctx, cmd, &out);
  if (r) return {};
  return core::Fail(internal::RunFailure(ctx, r.error(), out, silence_limit));
}

core::Result<void> Tool::Run(const core::Context& ctx,
                             const std::vector<std::string>& args,
                             std::string_view output,
                             const ProgressFunc& progress,
                             double duration) const {
  if (FFmpeg.empty()) return core::Fail(ErrNotSetUp);
  std::string target = internal::AbsPath(output);
  if (auto made = atomicfile::MkdirAll(core::Dir(target), 0755); !made) {
    return core::Fail(made.error());
  }
  std::string part = PartPath(target);
  std::vector<std::string> full = args;
  full.push_back(internal::FileArg(part));
  if (auto r = Execute(ctx, full, progress, duration); !r) {
    Remove(part);
    return r;
  }
  if (std::rename(part.c_str(), target.c_str()) != 0) {
    auto err =
        core::Errorf("rename %s %s: %s", part, target,
                     std::error_code(errno, std::generic_category()).message());
    Remove(part);
    return core::Fail(err);
  }
  if (progress) progress(1);
  return {};
}

namespace internal {

std::string AbsPath(std::string_view path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::string(path), ec);
  return ec ? core::CleanPath(path) : abs.lexically_normal().string();
}

std::string FileArg(std::string_view path) { return "file:" + AbsPath(path); }

core::Error RunFailure(const core::Context& ctx, const core::Error& err,
                       const childproc::Output& out,
                       std::chrono::steady_clock::duration silence) {
  if (auto ctx_err = ctx.Err()) return *ctx_err;
  if (core::Is(err, childproc::ErrSilent)) {
    double seconds = std::chrono::duration<double>(silence).count();
    std::string tail = core::Sprintf("no progress for %v s", seconds);
    return NewRunError(core::Error(tail), tail);
  }
  return NewRunError(err, LastLine(out.stderr_tail));
}

}  // namespace internal

}  // namespace lumbra::ffmpeg
