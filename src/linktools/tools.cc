#include "linktools/tools.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "atomicfile/mkdir_all.h"
#include "core/format.h"
#include "core/json.h"
#include "core/paths.h"
#include "fetch/url_error.h"
#include "linktools/layout.h"
#include "linktools/update.h"

namespace lumbra::linktools {

namespace {

bool Arm64() {
  struct utsname u;
  if (::uname(&u) != 0) return false;
  const std::string m = u.machine;
  return m == "aarch64" || m == "arm64";
}

}  // namespace

Pinned BuiltinJS() {
  Pinned p;
  p.Version = "v0.17.0";
  p.Path =
      Arm64()
          ? "/quickjs-ng/quickjs/releases/download/v0.17.0/qjs-linux-aarch64"
          : "/quickjs-ng/quickjs/releases/download/v0.17.0/qjs-linux-x86_64";
  // No trusted digest of this file has been committed: until one is, the
  // pin is unusable and QuickJS is not installed.
  p.SHA256 = "";
  p.Size = 0;
  return p;
}

std::string ReleaseName() {
  return Arm64() ? "yt-dlp_linux_aarch64" : "yt-dlp_linux";
}

std::string Tools::YtDlpPath() const { return core::Join(Dir, "yt-dlp"); }

Manifest Tools::Status() const { return internal::ReadManifest(Dir); }

core::Result<bool> Tools::Check(const core::Context& ctx,
                                std::chrono::seconds max_age) {
  std::lock_guard lock(mu);
  struct stat st;
  if (::lstat(YtDlpPath().c_str(), &st) != 0) return false;
  const Manifest m = Status();
  const core::Time now = Now ? Now() : std::chrono::system_clock::now();
  const Pinned pin = internal::PinOf(*this);
  const bool js_ok =
      !internal::Usable(pin) || internal::IsRegular(core::Join(Dir, "qjs"));
  const bool current = max_age.count() > 0 && m.Checked != core::Time{} &&
                       now - m.Checked < max_age && !m.YtDlp.empty() &&
                       m.YtDlp == internal::InstalledVersion(Dir) && js_ok;
  if (current) return false;
  return internal::Update(ctx, *this, nullptr);
}

bool Tools::Refresh(const core::Context& ctx) {
  auto r = Check(ctx, std::chrono::hours(1));
  if (!r) {
    if (Logf) {
      Logf(core::Sprintf("linktools: checking for a newer yt-dlp: %v",
                         r.error()));
    }
    return false;
  }
  return *r;
}

core::Result<std::string> Tools::Install(
    const core::Context& ctx,
    const std::function<void(int64_t, int64_t)>& progress) {
  std::lock_guard lock(mu);
  if (auto r = atomicfile::MkdirAll(Dir, 0755); !r)
    return core::Fail(r.error());
  auto r = internal::Update(ctx, *this, progress);
  if (!r) return core::Fail(r.error());
  return YtDlpPath();
}

void Tools::Remove() {
  std::lock_guard lock(mu);
  for (const char* name : {"yt-dlp", "qjs", "tools.json"}) {
    ::unlink(core::Join(Dir, name).c_str());
  }
  internal::Prune(Dir, {});
}

jobs::Spec InstallSpec(std::string title) {
  jobs::Spec s;
  s.Kind = "linktools.install";
  s.Lane = std::string(jobs::kLaneNet);
  s.Priority = 10;
  s.Params = "{}";
  s.Title = std::move(title);
  s.Owner = "app:linktools";
  s.Idempotent = true;
  return s;
}

core::Error InstallError(const core::Context& ctx, const core::Error& err) {
  if (ctx.Done()) return *ctx.Err();
  const fetch::URLError* u = internal::FindURLError(err);
  if (u != nullptr && u->Code == "url.checksum") {
    return jobs::JobError("url.checksum", err.Message()).AsError();
  }
  return jobs::JobError("linktools.download", err.Message()).AsError();
}

std::unique_ptr<jobs::Executor> InstallExecutor(
    Tools& tools,
    std::function<core::Result<void>(const std::string& path)> installed) {
  return std::make_unique<jobs::ExecutorFunc>(
      [&tools, installed = std::move(installed)](
          const core::Context& ctx, const jobs::Job&,
          const jobs::ProgressFunc& progress,
          const jobs::ChunkFunc&) -> core::Result<std::string> {
        if (progress)
          progress(jobs::Progress{.Stage = "downloading", .Fraction = -1});
        auto path = tools.Install(ctx, [&](int64_t done, int64_t total) {
          if (progress) progress(jobs::Downloaded(done, total));
        });
        if (!path) return core::Fail(InstallError(ctx, path.error()));
        if (installed) {
          if (auto r = installed(*path); !r) return core::Fail(r.error());
        }
        core::Json result = core::Json::object();
        result["path"] = *path;
        return core::EncodeJSON(result);
      });
}

}  // namespace lumbra::linktools
