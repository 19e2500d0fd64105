#include "ffmpeg/inspect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "childproc/run.h"
#include "core/format.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/strings.h"
#include "ffmpeg/run.h"

namespace lumbra::ffmpeg {

namespace {

constexpr auto kInspectLimit = std::chrono::seconds(20);
// The most of a listing read: a full build lists a few hundred lines.
constexpr size_t kMaxListing = 4 << 20;
constexpr std::string_view kVersionPrefix = "ffmpeg version ";

std::mutex bundled_mu;
std::string bundled;  // guarded by bundled_mu

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

// The resolved form of path, or "" when its links do not resolve.
std::string Resolved(const std::string& path) {
  std::error_code ec;
  auto real = std::filesystem::canonical(path, ec);
  return ec ? "" : real.string();
}

// Splits text into lines (without their ends).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

core::Result<std::string> RunFFmpeg(const core::Context& ctx,
                                    const std::string& path, const char* what) {
  childproc::Command cmd;
  cmd.path = path;
  cmd.args = {"-hide_banner", what};
  cmd.stdout_limit = kMaxListing;
  childproc::Output out;
  if (auto r = childproc::Run(ctx, cmd, &out); !r) {
    return core::Fail(NewRunError(r.error(), LastLine(out.stderr_tail)));
  }
  return std::move(out.stdout_data);
}

}  // namespace

std::string FindBundled(std::string_view resources) {
  std::string override_path = core::EnvOverride("KOV_FFMPEG");
  if (!override_path.empty()) return Absolute(override_path);

  std::vector<std::string> candidates;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) {
    std::string resolved = Resolved(exe.string());
    std::string dir = core::Dir(resolved.empty() ? exe.string() : resolved);
    candidates.push_back(core::Join(dir, "../Helpers/ffmpeg"));
  }
  if (!resources.empty()) {
    candidates.push_back(core::Join(resources, "../Helpers/ffmpeg"));
    candidates.push_back(
        core::Join(resources, "../bundle/ffmpeg/Helpers/ffmpeg"));
  }
  for (const std::string& c : candidates) {
    if (childproc::IsExecutableFile(c)) return Absolute(core::CleanPath(c));
  }
  auto system = FindSystem();
  return system.empty() ? "" : system.front();
}

void SetBundled(std::string path) {
  std::lock_guard lock(bundled_mu);
  bundled = std::move(path);
}

std::string Bundled() {
  std::lock_guard lock(bundled_mu);
  return bundled;
}

std::vector<std::string> FindSystem() {
  std::vector<std::string> candidates = {"/usr/local/bin/ffmpeg",
                                         "/usr/bin/ffmpeg"};
  if (auto found = childproc::LookPath("ffmpeg"))
    candidates.push_back(Absolute(*found));
  return internal::FindSystemIn(candidates);
}

core::Result<std::shared_ptr<const Tool>> Inspect(const core::Context& parent,
                                                  std::string_view path_view) {
  std::string path(path_view);
  if (path.empty()) return core::Fail(ErrNotSetUp);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(core::Errorf(
        "stat %s: %s", path,
        std::error_code(errno, std::generic_category()).message()));
  }
  if (S_ISDIR(st.st_mode))
    return core::Fail(core::Errorf("%s is a folder", path));

  auto [ctx, cancel] = core::WithTimeout(parent, kInspectLimit);
  auto version_out = RunFFmpeg(ctx, path, "-version");
  if (!version_out) {
    cancel();
    return core::Fail(
        core::Errorf("%s does not run: %w", path, version_out.error()));
  }
  auto tool = std::make_shared<Tool>();
  tool->FFmpeg = path;
  tool->Version = internal::ParseVersion(*version_out);
  if (tool->Version.empty()) {
    cancel();
    return core::Fail(core::Errorf("%s is not ffmpeg", path));
  }
  tool->Config = internal::ParseConfig(*version_out);
  tool->Licence = internal::LicenceOf(tool->Config);
  if (auto listing = RunFFmpeg(ctx, path, "-encoders")) {
    tool->encoders = internal::ParseList(*listing);
  }
  if (auto listing = RunFFmpeg(ctx, path, "-filters")) {
    tool->filters = internal::ParseList(*listing);
  }
  cancel();
  std::string probe = internal::ProbePathBeside(path);
  struct stat probe_st;
  if (!probe.empty() && ::stat(probe.c_str(), &probe_st) == 0 &&
      !S_ISDIR(probe_st.st_mode)) {
    tool->FFprobe = probe;
  }
  return std::shared_ptr<const Tool>(std::move(tool));
}

namespace internal {

std::vector<std::string> FindSystemIn(
    const std::vector<std::string>& candidates) {
  std::vector<std::string> found;
  std::vector<std::string> resolved_found;
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    std::string resolved = Resolved(c);
    if (!resolved.empty() &&
        std::find(resolved_found.begin(), resolved_found.end(), resolved) !=
            resolved_found.end()) {
      continue;
    }
    if (!childproc::IsExecutableFile(c)) continue;
    found.push_back(c);
    resolved_found.push_back(resolved.empty() ? c : resolved);
  }
  return found;
}

std::string ParseVersion(std::string_view text) {
  for (std::string_view line : Lines(text)) {
    if (!line.starts_with(kVersionPrefix)) continue;
    std::string_view rest = line.substr(kVersionPrefix.size());
    size_t end = 0;
    while (end < rest.size() &&
           !std::isspace(static_cast<unsigned char>(rest[end])))
      ++end;
    return std::string(rest.substr(0, end));
  }
  return "";
}

std::string ParseConfig(std::string_view text) {
  std::string config;
  for (std::string_view line : Lines(text)) {
    line = core::TrimSpace(line);
    if (line.starts_with("configuration:")) {
      config = std::string(
          core::TrimSpace(line.substr(std::strlen("configuration:"))));
    }
  }
  return config;
}

std::string LicenceOf(std::string_view config) {
  if (config.find("--enable-nonfree") != std::string_view::npos)
    return "nonfree";
  if (config.find("--enable-gpl") != std::string_view::npos) return "GPL";
  return "LGPL";
}

std::set<std::string, std::less<>> ParseList(std::string_view text) {
  std::set<std::string, std::less<>> names;
  bool in_list = false;
  for (std::string_view line : Lines(text)) {
    std::vector<std::string_view> words = core::Fields(line);
    if (!in_list) {
      if (words.empty()) continue;
      if (words[0].size() >= 3 && words[0].starts_with("---")) {
        in_list = true;
        continue;
      }
    }
    if (words.size() < 2) continue;
    if (!in_list &&
        (words.size() < 3 || words[2].find("->") == std::string_view::npos)) {
      continue;
    }
    names.emplace(words[1]);
    in_list = true;
  }
  return names;
}

std::string ProbePathBeside(std::string_view ffmpeg) {
  std::string name = core::Base(ffmpeg);
  size_t at = name.find("ffmpeg");
  if (at == std::string::npos) return "";
  name.replace(at, 6, "ffprobe");
  return core::Join(core::Dir(ffmpeg), name);
}

}  // namespace internal

}  // namespace lumbra::ffmpeg
