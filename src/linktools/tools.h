// The link tools: yt-dlp, taken from the newest release of its project, and
// the QuickJS runtime "qjs", pinned to one release, installed into the
// program's tools folder and kept fresh. A yt-dlp release is trusted only
// after its SHA2-256SUMS passed the OpenPGP signature check with the
// project's key and the archive matched its line there; each new program is
// run once before it is switched in by one rename of the "yt-dlp" link.
#ifndef LUMBRA_LINKTOOLS_TOOLS_H_
#define LUMBRA_LINKTOOLS_TOOLS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/timeutil.h"
#include "jobs/executor.h"
#include "jobs/records.h"
#include "vivarorer/mirror/http.h"

namespace lumbra::linktools {

// A release file pinned by its digest.
struct Pinned {
  std::string Version;  // "v0.17.0"
  std::string Path;     // below a source's base URL
  std::string SHA256;   // 64 lower-case hexadecimal digits
  int64_t Size = 0;     // bytes, for progress
};

// "tools.json": what is installed and when it was last found current.
struct Manifest {
  std::string YtDlp;     // "ytdlp", left out when empty
  std::string QuickJS;   // "quickjs", left out when empty
  core::Time Checked{};  // "checked" (RFC 3339), left out when zero
};

// The QuickJS release built in. No trusted digest of the Linux builds is
// at hand yet, so its SHA256 is empty and QuickJS is then not installed.
Pinned BuiltinJS();

// The name of the yt-dlp executable of this machine's releases
// ("yt-dlp_linux", "yt-dlp_linux_aarch64"); its archive is this + ".zip".
std::string ReleaseName();

// Installs, checks, updates and removes the link tools of one folder.
struct Tools {
  std::string Dir;  // the tools folder
  // The HTTP client of every download.
  std::function<std::shared_ptr<vivarorer::mirror::HTTPClient>()> Client;
  // The release sources in order of preference; none or empty: the mirror
  // client's defaults.
  std::function<std::vector<std::string>()> Sources;
  std::function<core::Time()> Now;               // none: the system clock
  std::function<void(const std::string&)> Logf;  // none: no logging
  std::string Key;  // keys that may sign SHA2-256SUMS; "": the built-in key
  Pinned JS;        // the QuickJS release; no Path: BuiltinJS()

  // Dir joined with "yt-dlp", the path every caller runs.
  std::string YtDlpPath() const;

  // The manifest; empty when "tools.json" is missing or unreadable.
  Manifest Status() const;

  // Updates an installation that is not current (checked within max_age,
  // the recorded version linked, "qjs" present when a pin asks for it); a
  // folder without "yt-dlp" is left alone. True when yt-dlp changed.
  core::Result<bool> Check(const core::Context& ctx,
                           std::chrono::seconds max_age);

  // Check with one hour; an error is logged and answers false.
  bool Refresh(const core::Context& ctx);

  // Creates Dir and brings both tools up to date; the path of the "yt-dlp"
  // link. progress receives bytes done and bytes in all.
  core::Result<std::string> Install(
      const core::Context& ctx,
      const std::function<void(int64_t, int64_t)>& progress);

  // Deletes "yt-dlp", "qjs", "tools.json" and every version folder.
  void Remove();

  std::mutex mu;  // one install, check or removal at a time
};

// The job of installing the link tools: kind "linktools.install", lane
// "net", priority 10, owner "app:linktools", idempotent.
jobs::Spec InstallSpec(std::string title);

// The executor of "linktools.install": Install with progress, then
// installed(path); the result {"path": <path>}.
std::unique_ptr<jobs::Executor> InstallExecutor(
    Tools& tools,
    std::function<core::Result<void>(const std::string& path)> installed);

// The job error of a failed install: the context's error once it ended;
// code "url.checksum" when err holds that link error; else
// "linktools.download"; both with err's text.
core::Error InstallError(const core::Context& ctx, const core::Error& err);

}  // namespace lumbra::linktools

#endif  // LUMBRA_LINKTOOLS_TOOLS_H_
