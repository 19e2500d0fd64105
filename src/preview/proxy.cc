// Preview copies: the "preview.proxy" job, the registry of copies in flight
// that joins callers to a running copy, the two-pass re-encode through a
// live copy, and the life of live copies.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/format.h"
#include "core/json.h"
#include "core/paths.h"
#include "diskguard/guard.h"
#include "ffmpeg/convert.h"
#include "ffmpeg/run.h"
#include "jobs/params.h"
#include "preview/internal.h"
#include "preview/service.h"
#include "tokentable/table.h"

#include <nlohmann/json.hpp>

namespace lumbra::preview {

namespace fs = std::filesystem;

namespace {

core::Json PlanJSON(const media::Plan& p) {
  core::Json j = core::Json::object();
  j["action"] = p.Action;
  if (!p.Container.empty()) j["container"] = p.Container;
  if (!p.Why.empty()) j["why"] = p.Why;
  if (!p.Video.empty()) j["video"] = p.Video;
  if (!p.Audio.empty()) j["audio"] = p.Audio;
  if (p.Forced) j["forced"] = true;
  if (p.Error != 0) j["error"] = p.Error;
  return j;
}

core::Result<void> ReadPlan(const core::Json& obj, media::Plan& p) {
  if (obj.is_null()) return {};
  if (!obj.is_object()) return core::Fail("\"plan\": want object");
  int64_t error = 0;
  for (auto r : {jobs::ReadField(obj, "action", p.Action),
                 jobs::ReadField(obj, "container", p.Container),
                 jobs::ReadField(obj, "why", p.Why),
                 jobs::ReadField(obj, "video", p.Video),
                 jobs::ReadField(obj, "audio", p.Audio),
                 jobs::ReadField(obj, "forced", p.Forced),
                 jobs::ReadField(obj, "error", error)}) {
    if (!r) return r;
  }
  p.Error = static_cast<int>(error);
  return {};
}

}  // namespace

core::Result<void> ReadParams(const core::Json& obj, ProxyParams& out) {
  for (auto r : {jobs::ReadField(obj, "library", out.Library),
                 jobs::ReadField(obj, "item", out.Item),
                 jobs::ReadField(obj, "input", out.Input),
                 jobs::ReadField(obj, "output", out.Output),
                 jobs::ReadField(obj, "duration", out.Duration)}) {
    if (!r) return r;
  }
  if (const core::Json* plan = core::FindKey(obj, "plan")) {
    return ReadPlan(*plan, out.Plan);
  }
  return {};
}

std::string EncodeProxyParams(const ProxyParams& p) {
  core::Json j = core::Json::object();
  j["library"] = p.Library;
  j["item"] = p.Item;
  j["input"] = p.Input;
  j["output"] = p.Output;
  j["plan"] = PlanJSON(p.Plan);
  if (p.Duration != 0) j["duration"] = p.Duration;
  return core::EncodeJSON(j);
}

std::string LiveName(std::string_view path) {
  std::string out(path);
  auto slash = out.rfind('/');
  auto dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return out + ".live";
  }
  out.insert(dot, ".live");
  return out;
}

std::shared_ptr<Service::Making> Service::NewMakingLocked(
    const std::string& copy, const media::Plan& plan) {
  auto m = std::make_shared<Making>();
  if (plan.Action == media::kTranscode) m->live = LiveName(copy);
  making_[copy] = m;
  return m;
}

core::Result<Service::Submitted> Service::Submit(
    const core::Context& ctx, const std::string& library,
    const std::string& input, const std::string& copy,
    const library::Item& item, const media::Plan& plan) {
  if (!cfg_.Sched) return core::Fail("preview: no scheduler");
  std::shared_ptr<Making> m;
  bool joined = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = making_.find(copy); it != making_.end()) {
      m = it->second;
      joined = true;
    } else {
      m = NewMakingLocked(copy, plan);
    }
  }
  if (joined) {
    // The copy's job may not have its id yet: wait for it, or for the end.
    if (!WaitUntil(ctx, [&] { return !m->job.empty() || m->done; })) {
      return core::Fail(ctx.Err().value_or(core::ErrCancelled));
    }
    std::lock_guard lock(mu_);
    if (!m->job.empty()) return Submitted{m->job, m->live};
    if (m->err) {
      if (internal::Cancellation(*m->err)) return core::Fail(*m->err);
      return core::Fail(NewCopyError(*m->err));
    }
    return Submitted{};  // finished meanwhile
  }
  ProxyParams p{library, item.ID, input, copy, plan, item.Duration};
  jobs::Spec spec;
  spec.Kind = "preview.proxy";
  spec.Lane = "media";
  spec.Priority = 10;
  spec.Params = EncodeProxyParams(p);
  spec.Title = cfg_.Title ? cfg_.Title(spec.Kind) : "Preview copy";
  spec.Owner = "library:" + library;
  spec.Idempotent = true;
  auto id = cfg_.Sched->Submit(ctx, spec);
  {
    std::lock_guard lock(mu_);
    if (!id) {
      if (auto it = making_.find(copy); it != making_.end() && it->second == m) {
        making_.erase(it);
      }
      // Callers that joined meanwhile learn of it instead of waiting on.
      m->err = id.error();
      m->started = true;
      m->done = true;
    } else if (m->job.empty()) {
      m->job = *id;
    }
  }
  cv_.notify_all();
  if (!id) return core::Fail(id.error());
  std::lock_guard lock(mu_);
  return Submitted{m->job, m->live};
}

std::shared_ptr<jobs::Executor> Service::ProxyExecutor() {
  return std::make_shared<jobs::ExecutorFunc>(
      [this](const core::Context& ctx, const jobs::Job& job,
             const jobs::ProgressFunc& progress,
             const jobs::ChunkFunc&) { return RunProxy(ctx, job, progress); });
}

core::Result<std::string> Service::RunProxy(
    const core::Context& ctx, const jobs::Job& job,
    const jobs::ProgressFunc& progress) {
  auto [p, perr] = jobs::Params<ProxyParams>(job);
  if (perr) return core::Fail(perr->AsError());
  if (p.Output.empty() || !p.Plan.NeedsCopy()) {
    return core::Fail(
        jobs::InvalidParams("no output, or nothing to copy", job).AsError());
  }
  std::shared_ptr<Making> m;
  {
    std::lock_guard lock(mu_);
    auto it = making_.find(p.Output);
    m = it != making_.end() ? it->second : NewMakingLocked(p.Output, p.Plan);
    m->job = job.ID;
  }
  cv_.notify_all();
  auto report = [&](const jobs::Progress& pr) {
    if (progress) progress(pr);
  };
  auto made = MakeCopy(ctx, *m, report, p);
  if (!made && ctx.Done()) made = core::Fail(*ctx.Err());
  Finish(p.Output, m,
         made ? std::nullopt : std::optional<core::Error>(made.error()));
  if (!made) {
    const core::Error& err = made.error();
    if (ctx.Done()) return core::Fail(*ctx.Err());
    if (const auto* low = err.As<diskguard::LowError>()) {
      return core::Fail(jobs::JobError("disk_full", low->Text()).AsError());
    }
    if (err.As<ffmpeg::RunError>() != nullptr) {
      return core::Fail(jobs::JobError("ffmpeg_failed", err.Message()).AsError());
    }
    return core::Fail(err);
  }
  Sweep(p.Library);
  core::Json out = core::Json::object();
  out["output"] = p.Output;
  return core::EncodeJSON(out);
}

core::Result<void> Service::MakeCopy(const core::Context& ctx, Making& m,
                                     const jobs::ProgressFunc& progress,
                                     const ProxyParams& p) {
  int64_t need = 0;
  if (struct stat st {}; ::stat(p.Input.c_str(), &st) == 0) {
    need = st.st_size * (p.Plan.Action == media::kTranscode ? 2 : 1);
  }
  auto room = cfg_.Room ? cfg_.Room(Root(p.Library), need)
                        : diskguard::Room(Root(p.Library), need);
  if (!room) return room;
  auto tool = FindTool(ctx);
  if (!tool) return core::Fail(tool.error());
  const std::string stage =
      p.Plan.Action == media::kTranscode ? "transcoding" : "remuxing";
  ffmpeg::PreviewOptions opts;
  opts.Input = p.Input;
  opts.Output = p.Output;
  opts.Op = p.Plan.Action;
  opts.Container = p.Plan.Container;
  opts.VideoCodec = p.Plan.Video;
  opts.AudioCodec = p.Plan.Audio;
  opts.Duration = p.Duration;
  progress({.Stage = stage, .Fraction = -1});
  const auto start = std::chrono::steady_clock::now();
  std::string live;
  {
    std::lock_guard lock(mu_);
    live = m.live;
  }
  if (live.empty()) {
    auto r = (*tool)->Preview(ctx, opts, [&](double f) {
      progress({.Stage = stage, .Fraction = f});
    });
    if (!r) return r;
    Logf(core::Sprintf("preview: %s %s → %s in %s", p.Plan.Action,
                       core::Base(p.Input), core::Base(p.Output),
                       internal::Millis(std::chrono::steady_clock::now() - start)));
    return {};
  }
  std::error_code ec;
  fs::create_directories(core::Dir(live), ec);
  int fd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return core::Fail(internal::FileError("create", live, errno));
  ::close(fd);
  {
    std::lock_guard lock(mu_);
    m.started = true;
  }
  cv_.notify_all();
  ffmpeg::PreviewOptions first = opts;
  first.Output = live;
  first.Fragmented = true;
  if (auto r = (*tool)->Preview(ctx, first, [&](double f) {
        progress({.Stage = "transcoding", .Fraction = f * 0.95});
      });
      !r) {
    return r;
  }
  const auto first_done = std::chrono::steady_clock::now();
  progress({.Stage = "finishing", .Fraction = 0.97});
  ffmpeg::PreviewOptions second;
  second.Input = live;
  second.Output = p.Output;
  second.Op = "remux";
  second.Container = p.Plan.Container;
  second.VideoCodec = p.Plan.Video.empty() ? "" : "h264";
  second.AudioCodec = p.Plan.Audio.empty() ? "" : "aac";
  if (auto r = (*tool)->Preview(ctx, second, nullptr); !r) return r;
  Logf(core::Sprintf(
      "preview: transcode %s in %s (+%s to index)", core::Base(p.Input),
      internal::Millis(first_done - start),
      internal::Millis(std::chrono::steady_clock::now() - first_done)));
  return {};
}

void Service::Finish(const std::string& copy, const std::shared_ptr<Making>& m,
                     const std::optional<core::Error>& err) {
  {
    std::lock_guard lock(mu_);
    m->err = err;
    if (auto it = making_.find(copy); it != making_.end() && it->second == m) {
      making_.erase(it);
    }
    if (err && !internal::Cancellation(*err) &&
        !err->Is(diskguard::ErrInsufficientStorage)) {
      RememberLocked(copy, *err);
    }
    if (!m->live.empty()) {
      if (err) released_[m->live] = true;
      UnheldLocked(m->live);
    }
    m->started = true;
    m->done = true;
  }
  cv_.notify_all();
  if (err && !internal::Cancellation(*err)) {
    Logf(core::Sprintf("preview: the copy %s failed: %s", core::Base(copy),
                       err->Message()));
  }
}

void Service::UnheldLocked(const std::string& path) {
  auto it = released_.find(path);
  if (it == released_.end()) return;
  if (auto s = serving_.find(path); s != serving_.end() && s->second > 0) return;
  for (const auto& [copy, m] : making_) {
    if (m->live == path) return;
  }
  released_.erase(it);
  ::unlink(path.c_str());
}

void Service::SweepLive(const std::string& library) {
  {
    std::lock_guard lock(mu_);
    const core::Time now = Now();
    auto it = live_swept_.find(library);
    if (it != live_swept_.end() && now - it->second < std::chrono::seconds(60)) {
      return;
    }
    live_swept_[library] = now;
  }
  RemoveStaleLive(library);
}

void Service::RemoveStaleLive(const std::string& library) {
  std::error_code ec;
  fs::directory_iterator it(core::Join(Root(library), "proxies"), ec);
  if (ec) return;
  const core::Time now = Now();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string path = it->path().string();
    if (it->path().filename().string().find(".live.") == std::string::npos) {
      continue;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    core::Time mtime = core::FromUnixMilli(int64_t{st.st_mtim.tv_sec} * 1000 +
                                           st.st_mtim.tv_nsec / 1000000);
    if (now - mtime <= std::chrono::minutes(10) || Busy(path)) continue;
    ::unlink(path.c_str());
  }
}

}  // namespace lumbra::preview
