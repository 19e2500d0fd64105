#include "linktools/update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "childproc/run.h"
#include "core/format.h"
#include "core/paths.h"
#include "core/strings.h"
#include "fetch/url_error.h"
#include "linktools/builtin_key.h"
#include "linktools/layout.h"
#include "linktools/pgp.h"
#include "vivarorer/mirror/client.h"
#include "ziputil/extract.h"

namespace lumbra::linktools::internal {
namespace {

namespace fs = std::filesystem;
namespace mirror = vivarorer::mirror;

constexpr std::string_view kRepo = "yt-dlp/yt-dlp";
constexpr int64_t kArchiveEstimate = 54525952;  // 52 MiB
constexpr int64_t kArchiveLimit = int64_t{512} << 20;
constexpr int64_t kJSLimit = int64_t{64} << 20;
constexpr int64_t kUnpackLimit = int64_t{1} << 30;
constexpr int64_t kSumsLimit = 64 << 10;
constexpr int64_t kSigLimit = 16 << 10;

void Log(const Tools& t, const std::string& line) {
  if (t.Logf) t.Logf(line);
}

core::Time NowOf(const Tools& t) {
  return t.Now ? t.Now() : std::chrono::system_clock::now();
}

mirror::Client MirrorOf(const Tools& t) {
  mirror::Client c;
  if (t.Sources) c.Sources = t.Sources();
  c.HTTP = t.Client;
  c.Logf = t.Logf;
  return c;
}

std::string ReleasePath(std::string_view version, std::string_view name) {
  return core::Sprintf("/yt-dlp/yt-dlp/releases/download/%s/%s", version, name);
}

// The digest of name in a SHA2-256SUMS text, or "".
std::string SumOf(std::string_view sums, std::string_view name) {
  size_t start = 0;
  while (start < sums.size()) {
    size_t nl = sums.find('\n', start);
    if (nl == std::string_view::npos) nl = sums.size();
    auto fields = core::Fields(sums.substr(start, nl - start));
    start = nl + 1;
    if (fields.size() != 2) continue;
    std::string_view file = fields[1];
    if (file.starts_with("*")) file.remove_prefix(1);
    if (file != name || fields[0].size() != 64) continue;
    if (fields[0].find_first_not_of("0123456789abcdefABCDEF") !=
        std::string_view::npos) {
      continue;
    }
    return core::ToLowerASCII(fields[0]);
  }
  return "";
}

// The SHA-256 of the archive of version from a signed SHA2-256SUMS.
core::Result<std::string> SignedSum(const core::Context& ctx, const Tools& t,
                                    const mirror::Client& m,
                                    const std::string& version,
                                    const std::string& archive) {
  const std::string_view key = t.Key.empty() ? kYtDlpKey : t.Key;
  auto got = mirror::Try(
      ctx, m,
      [&](const core::Context& c,
          const std::string& base) -> core::Result<std::string> {
        auto sums =
            m.Small(c, base, ReleasePath(version, "SHA2-256SUMS"), kSumsLimit);
        if (!sums) return core::Fail(sums.error());
        auto sig = m.Small(c, base, ReleasePath(version, "SHA2-256SUMS.sig"),
                           kSigLimit);
        if (!sig) return core::Fail(sig.error());
        if (auto v = pgp::verifyDetached(key, *sums, *sig); !v) {
          Log(t, core::Sprintf("linktools: %s: the signature of SHA2-256SUMS "
                               "does not check out: %v",
                               base, v.error()));
          return core::Fail(fetch::URLError{
              "url.checksum", "SHA2-256SUMS: " + v.error().Message()}
                                .ToError());
        }
        std::string sum = SumOf(*sums, archive);
        if (sum.empty()) {
          return core::Fail(
              core::Errorf("linktools: no checksum for %s", archive));
        }
        return sum;
      });
  if (!got) {
    return core::Fail(
        core::Errorf("linktools: yt-dlp %s: %w", version, got.error()));
  }
  Log(t, core::Sprintf("linktools: SHA2-256SUMS of yt-dlp %s: signed, from %s",
                       version, got->Base));
  return got->Value;
}

// Downloads path into dir checking sha; the file and its source.
core::Result<mirror::Fetched> Fetch(
    const core::Context& ctx, const mirror::Client& m, const std::string& dir,
    const std::string& path, const std::string& sha, int64_t size,
    int64_t limit, const std::function<void(int64_t, int64_t)>& progress) {
  mirror::FileOptions o;
  o.Dir = dir;
  o.SHA256 = sha;
  o.Size = size;
  o.Limit = limit;
  o.Progress = progress;
  auto got = m.File(ctx, path, o);
  const std::string name = core::Base(path);
  if (!got) {
    if (ctx.Done()) return core::Fail(got.error());
    if (mirror::AnyIs(got.error(), mirror::ErrChecksum)) {
      return core::Fail(
          fetch::URLError{"url.checksum", name + ": " + got.error().Message()}
              .ToError());
    }
    return core::Fail(core::Errorf("linktools: %s: %w", name, got.error()));
  }
  return got;
}

// Runs program with args under a time limit; its trimmed output.
core::Result<std::string> RunOnce(const core::Context& ctx,
                                  const std::string& program,
                                  std::vector<std::string> args,
                                  std::chrono::seconds limit) {
  auto [c, cancel] = core::WithTimeout(ctx, limit);
  childproc::Command cmd;
  cmd.path = program;
  cmd.args = std::move(args);
  cmd.stdout_limit = 1 << 16;
  childproc::Output out;
  auto r = childproc::Run(c, cmd, &out);
  cancel();
  if (!r) return core::Fail(r.error());
  return std::string(core::TrimSpace(out.stdout_data));
}

// Unpacks the archive of version, runs it once and switches the link to it.
core::Result<void> InstallArchive(const core::Context& ctx,
                                  const std::string& dir,
                                  const std::string& archive,
                                  const std::string& version) {
  std::string tmp = dir + "/.unpack-XXXXXX";
  if (::mkdtemp(tmp.data()) == nullptr) {
    return core::Fail(core::Errorf("mkdir %s: %s", tmp, std::strerror(errno)));
  }
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{tmp};
  if (auto r = ziputil::Extract(archive, tmp, kUnpackLimit, 0, true); !r) {
    return core::Fail(core::Errorf("linktools: the release: %w", r.error()));
  }
  const std::string name = ReleaseName();
  const std::string exe = core::Join(tmp, name);
  struct stat st;
  if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return core::Fail(
        core::Errorf("linktools: %s is not in the release", name));
  }
  auto says = RunOnce(ctx, exe, {"--version"}, std::chrono::minutes(5));
  if (!says) {
    if (ctx.Done()) return core::Fail(*ctx.Err());
    return core::Fail(core::Errorf("linktools: the new yt-dlp does not run: %w",
                                   says.error()));
  }
  if (*says != version) {
    return core::Fail(core::Errorf(
        "linktools: the new yt-dlp says it is %q, not %s", *says, version));
  }
  const std::string folder = core::Join(dir, "yt-dlp-" + version);
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::rename(tmp, folder, ec);
  if (ec)
    return core::Fail(core::Errorf("rename %s: %s", folder, ec.message()));
  const std::string link = core::Join(dir, ".yt-dlp-link");
  ::unlink(link.c_str());
  const std::string target = "yt-dlp-" + version + "/" + name;
  int rc;
  do {
    rc = ::symlink(target.c_str(), link.c_str());
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    return core::Fail(
        core::Errorf("symlink %s: %s", link, std::strerror(errno)));
  }
  const std::string final_link = core::Join(dir, "yt-dlp");
  if (::rename(link.c_str(), final_link.c_str()) != 0) {
    return core::Fail(
        core::Errorf("rename %s: %s", final_link, std::strerror(errno)));
  }
  return {};
}

// Makes the downloaded QuickJS executable, runs it once and renames it to
// "qjs".
core::Result<void> InstallJS(const core::Context& ctx, const std::string& dir,
                             const std::string& file) {
  if (::chmod(file.c_str(), 0755) != 0) {
    return core::Fail(core::Errorf("chmod %s: %s", file, std::strerror(errno)));
  }
  auto says =
      RunOnce(ctx, file, {"-e", "print(6*7)"}, std::chrono::seconds(30));
  if (!says) {
    if (ctx.Done()) return core::Fail(*ctx.Err());
    return core::Fail(
        core::Errorf("linktools: QuickJS does not run: %w", says.error()));
  }
  if (*says != "42")
    return core::Fail("linktools: QuickJS gave a wrong answer");
  const std::string qjs = core::Join(dir, "qjs");
  if (::rename(file.c_str(), qjs.c_str()) != 0) {
    return core::Fail(core::Errorf("rename %s: %s", qjs, std::strerror(errno)));
  }
  return {};
}

}  // namespace

Pinned PinOf(const Tools& t) { return t.JS.Path.empty() ? BuiltinJS() : t.JS; }

bool Usable(const Pinned& pin) {
  return !pin.Path.empty() && pin.SHA256.size() == 64;
}

const fetch::URLError* FindURLError(const core::Error& err) {
  for (const core::Error* e = &err; e != nullptr; e = e->Cause()) {
    if (const auto* u = core::As<fetch::URLError>(*e)) return u;
    if (const auto* j = core::As<mirror::JoinedErrors>(*e)) {
      for (const core::Error& one : j->Errors) {
        if (const auto* u = FindURLError(one)) return u;
      }
    }
  }
  return nullptr;
}

core::Result<bool> Update(
    const core::Context& ctx, const Tools& t,
    const std::function<void(int64_t, int64_t)>& progress) {
  const Manifest status = ReadManifest(t.Dir);
  const mirror::Client m = MirrorOf(t);
  auto latest =
      m.Latest(ctx, kRepo, [](std::string_view tag) { return IsVersion(tag); });
  if (!latest) {
    return core::Fail(
        core::Errorf("linktools: latest yt-dlp: %w", latest.error()));
  }
  const std::string version = latest->Value;
  Log(t, core::Sprintf("linktools: latest yt-dlp: %s (from %s)", version,
                       latest->Base));
  const Pinned pin = PinOf(t);
  const bool js_needed = Usable(pin) && !(status.QuickJS == pin.Version &&
                                          IsRegular(core::Join(t.Dir, "qjs")));
  const std::string installed = InstalledVersion(t.Dir);
  const bool current =
      !installed.empty() && installed == status.YtDlp && !(version > installed);

  // Progress over both downloads, corrected by the sizes the servers give.
  int64_t total = (current ? 0 : kArchiveEstimate) + (js_needed ? pin.Size : 0);
  int64_t before = 0;
  int64_t expected = 0;
  auto part = [&](int64_t expect) {
    expected = expect;
    return [&, progress](int64_t done, int64_t all) {
      if (all > 0 && all != expected) {
        total += all - expected;
        expected = all;
      }
      if (progress) progress(before + done, total);
    };
  };

  bool changed = false;
  std::string new_version = status.YtDlp;
  if (!current) {
    const std::string archive = ReleaseName() + ".zip";
    auto sum = SignedSum(ctx, t, m, version, archive);
    if (!sum) return core::Fail(sum.error());
    auto file = Fetch(ctx, m, t.Dir, ReleasePath(version, archive), *sum, 0,
                      kArchiveLimit, part(kArchiveEstimate));
    if (!file) return core::Fail(file.error());
    auto r = InstallArchive(ctx, t.Dir, file->Path, version);
    ::unlink(file->Path.c_str());
    if (!r) return core::Fail(r.error());
    changed = true;
    new_version = version;
    before = js_needed ? total - pin.Size : total;
    Prune(t.Dir, {version, installed});
    Log(t, core::Sprintf("linktools: yt-dlp %s installed (downloaded from %s)",
                         version, file->Base));
  }
  std::string js_version = status.QuickJS;
  if (js_needed) {
    auto file = Fetch(ctx, m, t.Dir, pin.Path, pin.SHA256, pin.Size, kJSLimit,
                      part(pin.Size));
    core::Result<void> r = file ? InstallJS(ctx, t.Dir, file->Path)
                                : core::Result<void>(core::Fail(file.error()));
    if (file) ::unlink(file->Path.c_str());
    if (!r) {
      if (changed) {
        WriteManifest(t.Dir,
                      Manifest{new_version, status.QuickJS, status.Checked});
      }
      return core::Fail(r.error());
    }
    js_version = pin.Version;
    Log(t, core::Sprintf("linktools: QuickJS %s installed (downloaded from %s)",
                         pin.Version, file->Base));
  }
  if (auto w =
          WriteManifest(t.Dir, Manifest{new_version, js_version, NowOf(t)});
      !w) {
    return core::Fail(w.error());
  }
  return changed;
}

}  // namespace lumbra::linktools::internal
