#include "preview/service.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/format.h"
#include "core/paths.h"
#include "diskguard/guard.h"
#include "preview/internal.h"
#include "tokentable/table.h"

namespace lumbra::preview {

namespace fs = std::filesystem;

const core::Error ErrCannotPlay =
    core::Error::Sentinel("preview: this file cannot be played");
const core::Error ErrTranscodeFailed =
    core::Errorf("%w: it did not play transcoded", ErrCannotPlay);

namespace {
const core::Error kLibraryError("preview: the library is not open");
}  // namespace

core::Error NewCopyError(const core::Error& cause) {
  return core::Error("preview: the copy failed: " + cause.Message())
      .WithCause(cause)
      .WithDetails(CopyError{cause});
}

namespace internal {

std::string Millis(std::chrono::nanoseconds d) {
  int64_t ms = (d.count() + 500000) / 1000000;
  if (ms < 1000) return std::to_string(ms) + "ms";
  std::string s = core::Sprintf("%d.%03d", ms / 1000, ms % 1000);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + "s";
}

core::Error FileError(std::string_view op, const std::string& path, int err) {
  return core::Error(std::string(op) + " " + path + ": " +
                     std::error_code(err, std::generic_category()).message());
}

bool Cancellation(const core::Error& err) {
  return err.Is(core::ErrCancelled) || err.Is(core::ErrDeadlineExceeded);
}

void Touch(const std::string& path, core::Time now) {
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         now.time_since_epoch())
                         .count();
  struct timespec times[2];
  times[0].tv_sec = ns / 1000000000;
  times[0].tv_nsec = ns % 1000000000;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace internal

Service::Service(Config cfg)
    : cfg_(std::move(cfg)), tokens_(tokentable::New(4096)) {}

Service::~Service() { Close(); }

core::Time Service::Now() const {
  return cfg_.Now ? cfg_.Now() : std::chrono::system_clock::now();
}

void Service::Logf(const std::string& line) const {
  if (cfg_.Log) cfg_.Log(line);
}

core::Result<std::shared_ptr<const ffmpeg::Tool>> Service::FindTool(
    const core::Context& ctx) const {
  if (!cfg_.Tool) return core::Fail(ffmpeg::ErrNotSetUp);
  return cfg_.Tool(ctx);
}

std::string Service::Root(std::string_view library) const {
  return core::Join(cfg_.CacheDir,
                    core::OneName(library) ? library : "_invalid");
}

core::Result<std::string> Service::FileKey(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return core::Fail(internal::FileError("stat", path, errno));
  }
  int64_t ms = int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1000000;
  std::string text = path;
  text.push_back('\0');
  text += std::to_string(static_cast<int64_t>(st.st_size));
  text.push_back('\0');
  text += std::to_string(ms);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha1(),
                 nullptr) != 1) {
    return core::Fail("preview: sha1 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned i = 0; i < 10; ++i) {
    key.push_back(kHex[digest[i] >> 4]);
    key.push_back(kHex[digest[i] & 15]);
  }
  return key;
}

core::Result<LibraryPtr> Service::HoldingLib(const core::Context& ctx,
                                             const library::Item& item) const {
  if (!cfg_.Libs) return core::Fail(kLibraryError);
  LibraryPtr lib = cfg_.Libs->Holding(ctx, item.ID);
  if (!lib) lib = cfg_.Libs->Current();
  if (!lib) return core::Fail(kLibraryError);
  return lib;
}

core::Result<LibraryPtr> Service::CurrentLib(std::string_view id) const {
  if (!cfg_.Libs) return core::Fail(kLibraryError);
  LibraryPtr lib = id.empty() ? cfg_.Libs->Current() : cfg_.Libs->ByID(id);
  if (!lib) return core::Fail(kLibraryError);
  return lib;
}

core::Result<LibraryPtr> Service::HoldingPathLib(std::string_view path) const {
  if (!cfg_.Libs) return core::Fail(kLibraryError);
  LibraryPtr lib = cfg_.Libs->HoldingPath(path);
  if (!lib) return core::Fail(kLibraryError);
  return lib;
}

core::Result<media::Plan> Service::ItemPlan(const core::Context& ctx,
                                            Library& lib,
                                            const library::Item& item) {
  if (!cfg_.Meta) return core::Fail(core::Errorf("preview: %s is not probed", item.ID));
  auto stored = cfg_.Meta(ctx, lib, item);
  if (!stored) return core::Fail(stored.error());
  if (!stored->fresh) {
    if (!cfg_.Probe) {
      return core::Fail(core::Errorf("preview: %s is not probed", item.ID));
    }
    if (auto r = cfg_.Probe(ctx, lib, item); !r) return core::Fail(r.error());
    stored = cfg_.Meta(ctx, lib, item);
    if (!stored || !stored->fresh) {
      std::string why = stored ? "<nil>" : stored.error().Message();
      return core::Fail(
          core::Errorf("preview: probing %s: %s", item.ID, why));
    }
  }
  const media::Meta& meta = stored->meta;
  if (!meta.Error.empty()) {
    return core::Fail(core::Errorf("%w: %s", ErrCannotPlay, meta.Error));
  }
  if (!meta.Preview) return media::Plan{.Action = "none", .Why = "not a video or a sound"};
  auto [fresh, stale] = media::Stale(*meta.Preview, item.Ext, meta);
  return stale ? fresh : *meta.Preview;
}

core::Result<Source> Service::Open(const core::Context& ctx,
                                   const library::Item& item) {
  auto lib = HoldingLib(ctx, item);
  if (!lib) return core::Fail(lib.error());
  auto plan = ItemPlan(ctx, **lib, item);
  if (!plan) return core::Fail(plan.error());
  SweepLive((*lib)->ID());
  return OpenPlan(ctx, **lib, *plan, item);
}

core::Result<Source> Service::OpenPlan(const core::Context& ctx,
                                       const Library& lib,
                                       const media::Plan& plan,
                                       const library::Item& item) {
  Source src;
  src.Plan = plan;
  src.Duration = item.Duration;
  const std::string file = lib.FilePath(item);
  if (plan.Action == media::kDirect) {
    auto url = FileURL(file);
    if (!url) return core::Fail(url.error());
    src.URL = *url;
    src.Path = file;
    return src;
  }
  if (!plan.NeedsCopy()) {
    return core::Fail(core::Errorf("%w: %s", ErrCannotPlay, plan.Why));
  }
  auto key = FileKey(file);
  if (!key) return core::Fail(key.error());
  const std::string copy =
      core::Join(core::Join(Root(lib.ID()), "proxies"),
                 *key + "." + plan.Action + "." + plan.Container);
  struct stat st {};
  if (::stat(copy.c_str(), &st) == 0 && !Busy(copy)) {
    internal::Touch(copy, Now());
    auto url = FileURL(copy);
    if (!url) return core::Fail(url.error());
    src.URL = *url;
    src.Path = copy;
    return src;
  }
  {
    std::lock_guard lock(mu_);
    if (auto err = FailedLocked(copy)) return core::Fail(*err);
  }
  auto sub = Submit(ctx, lib.ID(), file, copy, item, plan);
  if (!sub) return core::Fail(sub.error());
  if (sub->job.empty() && sub->live.empty() && core::Exists(copy)) {
    // The copy this call joined finished meanwhile.
    auto url = FileURL(copy);
    if (!url) return core::Fail(url.error());
    src.URL = *url;
    src.Path = copy;
    return src;
  }
  src.Job = sub->job;
  src.Copy = copy;
  if (!sub->live.empty()) {
    auto token = tokens_->Token(copy);
    if (!token) return core::Fail(token.error());
    src.URL = "lumbramedia://localhost/live/" + *token;
    src.Live = true;
    src.Path = sub->live;
  }
  return src;
}

bool Service::WaitUntil(const core::Context& ctx,
                        const std::function<bool()>& pred) {
  auto stop = ctx.AfterDone([this] {
    { std::lock_guard lock(mu_); }
    cv_.notify_all();
  });
  bool ok;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pred() || ctx.Done(); });
    ok = pred();
  }
  stop();
  return ok;
}

core::Result<void> Service::Wait(const core::Context& ctx, const Source& src) {
  if (src.Job.empty() || src.Copy.empty()) return {};
  std::shared_ptr<Making> m;
  {
    std::lock_guard lock(mu_);
    if (auto it = making_.find(src.Copy); it != making_.end()) m = it->second;
  }
  if (m) {
    if (!WaitUntil(ctx, [&] { return m->done; })) {
      return core::Fail(ctx.Err().value_or(core::ErrCancelled));
    }
    std::lock_guard lock(mu_);
    if (!m->err) return {};
    if (internal::Cancellation(*m->err)) return core::Fail(*m->err);
    return core::Fail(NewCopyError(*m->err));
  }
  {
    std::lock_guard lock(mu_);
    if (auto err = FailedLocked(src.Copy)) return core::Fail(*err);
  }
  if (core::Exists(src.Copy)) return {};
  return core::Fail(core::ErrCancelled);
}

core::Result<void> Service::Cancel(const core::Context& ctx,
                                   const Source& src) {
  if (src.Job.empty() || src.Plan.Action != media::kTranscode || !cfg_.Sched) {
    return {};
  }
  return cfg_.Sched->Cancel(ctx, src.Job);
}

void Service::Release(const Source& src) {
  if (!src.Live || src.Path.empty() ||
      core::Base(src.Path).find(".live.") == std::string::npos) {
    return;
  }
  std::lock_guard lock(mu_);
  bool writing = false;
  for (const auto& [copy, m] : making_) {
    if (m->live == src.Path) writing = true;
  }
  if (serving_.contains(src.Path) || writing) {
    released_[src.Path] = true;
    return;
  }
  ::unlink(src.Path.c_str());
}

core::Result<Source> Service::Unplayable(const core::Context& ctx,
                                         const library::Item& item,
                                         const Source& src, int code) {
  auto lib = HoldingLib(ctx, item);
  if (!lib) return core::Fail(lib.error());
  const std::string& action = src.Plan.Action;
  if (action == media::kTranscode && src.Live) {
    return StreamStalled(ctx, **lib, item, src, code);
  }
  if (action == media::kTranscode || action == media::kNone) {
    Logf(core::Sprintf(
        "preview: %s did not play transcoded (media error %d): it cannot be "
        "previewed",
        item.ID, code));
    return core::Fail(ErrTranscodeFailed);
  }
  media::Plan forced;
  forced.Action = std::string(media::kTranscode);
  forced.Container = src.Plan.Video.empty() ? "m4a" : "mp4";
  forced.Why = "did not play as " + action + ": transcoded";
  forced.Video = src.Plan.Video;
  forced.Audio = src.Plan.Audio;
  forced.Forced = true;
  forced.Error = (code == 3 || code == 4) ? code : 0;
  if (code == 3 || code == 4) {
    auto stored = cfg_.Meta ? cfg_.Meta(ctx, **lib, item)
                            : core::Result<media::StoredMeta>(
                                  core::Fail("preview: no record"));
    if (stored && stored->fresh) {
      media::Meta meta = stored->meta;
      meta.Preview = forced;
      if (auto r = (*lib)->SetItemMeta(ctx, item.ID, meta.Encode()); !r) {
        return core::Fail(r.error());
      }
    }
    Logf(core::Sprintf("preview: %s did not play as %s (media error %d): transcoding",
                       item.ID, action, code));
  } else {
    Logf(core::Sprintf("preview: %s did not start as %s: transcoding this time",
                       item.ID, action));
  }
  return OpenPlan(ctx, **lib, forced, item);
}

core::Result<Source> Service::StreamStalled(const core::Context& ctx,
                                            const Library& lib,
                                            const library::Item& item,
                                            const Source& src, int code) {
  std::string copy = src.Copy;
  if (copy.empty()) {
    copy = src.Path;
    if (auto at = copy.find(".live."); at != std::string::npos) {
      copy.replace(at, 6, ".");
    }
  }
  std::optional<core::Error> failure;
  {
    std::lock_guard lock(mu_);
    if (auto it = making_.find(copy); it != making_.end()) {
      Logf(core::Sprintf(
          "preview: %s: the stream of its copy did not play (media error "
          "%d); waiting for the copy",
          item.ID, code));
      Source out;
      out.Plan = src.Plan;
      out.Duration = src.Duration;
      out.Job = it->second->job;
      out.Copy = copy;
      return out;
    }
    failure = FailedLocked(copy);
  }
  if (failure) {
    Logf(core::Sprintf(
        "preview: %s: the stream did not play (media error %d), its copy "
        "failed: %s",
        item.ID, code, failure->Message()));
    return core::Fail(*failure);
  }
  Logf(core::Sprintf(
      "preview: %s: the stream of its copy did not play (media error %d); "
      "playing the copy",
      item.ID, code));
  return OpenPlan(ctx, lib, src.Plan, item);
}

std::optional<core::Error> Service::FailedLocked(const std::string& copy) {
  auto it = failed_.find(copy);
  if (it == failed_.end()) return std::nullopt;
  if (Now() - it->second.at > std::chrono::seconds(120)) {
    failed_.erase(it);
    return std::nullopt;
  }
  return it->second.err;
}

void Service::RememberLocked(const std::string& copy, const core::Error& err) {
  const core::Time now = Now();
  if (failed_.size() >= 256) {
    std::erase_if(failed_, [&](const auto& kv) {
      return now - kv.second.at > std::chrono::seconds(120);
    });
  }
  failed_.insert_or_assign(copy, Failure{NewCopyError(err), now});
}

bool Service::BusyLocked(const std::string& path) const {
  if (auto it = serving_.find(path); it != serving_.end() && it->second > 0) {
    return true;
  }
  if (making_.contains(path)) return true;
  for (const auto& [copy, m] : making_) {
    if (!m->live.empty() && m->live == path) return true;
  }
  return false;
}

bool Service::Busy(const std::string& path) {
  std::lock_guard lock(mu_);
  return BusyLocked(path);
}

core::Result<void> Service::Clear(std::string_view library) {
  const std::string root = Root(library);
  std::vector<std::string> errors;
  for (const char* folder : internal::kFolders) {
    std::error_code ec;
    fs::directory_iterator it(core::Join(root, folder), ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string path = it->path().string();
      if (Busy(path)) continue;
      std::error_code rm;
      fs::remove_all(path, rm);
      if (rm) errors.push_back("remove " + path + ": " + rm.message());
    }
  }
  if (errors.empty()) return {};
  std::string text;
  for (const auto& e : errors) text += (text.empty() ? "" : "\n") + e;
  return core::Fail(text);
}

}  // namespace lumbra::preview
