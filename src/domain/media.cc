// Media jobs and thumbnails: FFmpeg, the prober, the previews and the
// thumbnail generator with their executors; covers and the hold of engine
// work.
#include "domain/media.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "childproc/run.h"
#include "core/context.h"
#include "core/format.h"
#include "core/log.h"
#include "core/strings.h"
#include "domain/library.h"
#include "domain/preview_libs.h"
#include "engine/gate.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/media.h"
#include "engine/protocol/methods.h"
#include "ffmpeg/cache.h"
#include "ffmpeg/inspect.h"
#include "i18n/i18n.h"
#include "jobs/scheduler.h"
#include "library/catalogue/covers.h"
#include "library/derived/look_prints.h"
#include "library/manager/executors.h"
#include "library/upkeep/dupscan.h"
#include "media/probe_job.h"
#include "media/prober.h"
#include "preview/service.h"
#include "preview/strips.h"
#include "settings/store.h"
#include "thumbs/generator.h"

namespace lumbra::domain {

namespace {

namespace protocol = engine::protocol;

// The time limit of the ffmpeg run that takes a cover from a frame.
constexpr auto kFrameLimit = std::chrono::seconds(60);

media::ProbeResult FromProtocol(const protocol::ProbeResult& r) {
  media::ProbeResult out;
  out.Format = r.format;
  out.Duration = r.duration;
  out.HasAudio = r.hasAudio;
  out.HasVideo = r.hasVideo;
  out.AudioTracks = static_cast<int>(r.audioTracks.value_or(0));
  out.Codec = r.codec.value_or("");
  out.SampleRate = static_cast<int>(r.sampleRate.value_or(0));
  out.Channels = static_cast<int>(r.channels.value_or(0));
  out.Bits = static_cast<int>(r.bits.value_or(0));
  out.BitRate = r.bitRate.value_or(0);
  if (r.video) {
    out.Video = media::EngineVideo{
        .Codec = r.video->codec,
        .Width = static_cast<int>(r.video->width),
        .Height = static_cast<int>(r.video->height),
        .FPS = r.video->fps,
        .Rotation = static_cast<int>(r.video->rotation.value_or(0)),
        .HDR = r.video->hdr.value_or("")};
  }
  return out;
}

// The frame time as ffmpeg's "-ss" takes it: seconds with three decimals,
// "0.000" for none or less.
std::string FrameTime(double seconds) {
  return core::FormatFloat(seconds > 0 ? seconds : 0, 'f', 3);
}

core::Error NoFFmpeg() {
  return core::Error(std::string(i18n::T("Lumbra's ffmpeg is missing (Settings → Tools)")));
}

}  // namespace

std::string mediaJobTitle(std::string_view kind) {
  if (kind == "preview.proxy") return std::string(i18n::T("Preview copy"));
  if (kind == "preview.strip") return std::string(i18n::T("Hover strip"));
  return std::string(i18n::T("Read media info"));
}

void Library::newMedia() {
  FFmpeg = std::make_shared<ffmpeg::ToolCache>([this] { return ffmpegPath(); });
  auto prober = std::make_shared<media::Prober>();
  prober->Tool = [cache = FFmpeg](const core::Context& ctx) {
    return cache->Get(ctx);
  };
  prober->Engine = [this](const core::Context& ctx,
                          const std::string& path) -> core::Result<media::ProbeResult> {
    engine::Gate* gate = nullptr;
    {
      std::lock_guard lock(engine_mu_);
      gate = gate_view_;
    }
    if (gate == nullptr) return core::Fail(media::ErrNoProber);
    auto params = protocol::EncodeRecord(protocol::ProbeParams{.input = path});
    if (!params) return core::Fail(params.error());
    auto answer = gate->Call(ctx, engine::Role::media, "",
                             protocol::Method::mediaProbe, *params, nullptr);
    if (!answer) return core::Fail(answer.error());
    auto result = protocol::ParseRecord<protocol::ProbeResult>(*answer);
    if (!result) return core::Fail(result.error());
    return FromProtocol(*result);
  };
  Prober = prober;

  preview::Config cfg;
  cfg.CacheDir = CacheDir;
  cfg.Libs = PreviewLibraries(Libraries);
  cfg.Tool = prober->Tool;
  cfg.Meta = PreviewMeta;
  cfg.Probe = [prober](const core::Context& ctx, preview::Library& lib,
                       const library::Item& item) {
    return PreviewProbe(*prober, ctx, lib, item);
  };
  // The scheduler outlives the previews: the domain closes it after them.
  cfg.Sched = std::shared_ptr<jobs::Scheduler>(Sched, [](jobs::Scheduler*) {});
  cfg.Limit = [this] {
    return Settings->Get().Media.ProxyCacheMB * int64_t{1024 * 1024};
  };
  cfg.Strips = preview::ThumbstripMaker(Thumbs);
  cfg.Title = mediaJobTitle;
  cfg.Log = [](const std::string& line) { core::Log(core::kInfo, line); };
  Previews = std::make_shared<preview::Service>(std::move(cfg));

  Sched->Register("library.probe",
                  media::ProbeExecutor(library::FinderOf(Libraries), prober));
  Sched->Register("preview.proxy", Previews->ProxyExecutor());
  Sched->Register("preview.strip", Previews->StripExecutor());
}

void Library::newThumbnails() {
  thumbs::Options o;
  o.Size = 512;
  o.Quality = 0.75;
  o.FFmpeg = [this] { return ffmpegPath(); };
  o.Peaks = [previews = Previews](const core::Context& ctx, std::string_view path) {
    return previews->Peaks(ctx, std::string(path));
  };
  Thumbnails = std::make_shared<thumbs::Generator>(std::move(o), 2);
  Sched->Register("library.thumb",
                  library::ThumbExecutor(Libraries, Thumbnails, library::MakeLookPrint));
  Sched->Register("library.dupscan",
                  library::DupScanExecutor(library::FinderOf(Libraries)));
}

core::Result<void> Library::SetCover(std::string_view item_id,
                                     std::string_view picture) {
  auto lib = Libraries->Current();
  if (lib == nullptr) return {};
  if (auto set = library::SetCover(*lib, core::Context::Background(), item_id, picture);
      !set) {
    return set;
  }
  return RedoThumbs({std::string(item_id)});
}

core::Result<void> Library::ClearCover(std::string_view item_id) {
  auto lib = Libraries->Current();
  if (lib == nullptr) return {};
  if (auto cleared = library::ClearCover(*lib, core::Context::Background(), item_id);
      !cleared) {
    return cleared;
  }
  return RedoThumbs({std::string(item_id)});
}

core::Result<void> Library::CoverFromFrame(const library::Item& item,
                                           double seconds) {
  auto lib = Libraries->Current();
  const std::string program = ffmpegPath();
  if (lib == nullptr || program.empty()) return core::Fail(NoFFmpeg());

  std::error_code ec;
  std::string pattern =
      (std::filesystem::temp_directory_path(ec) / "kov-cover-XXXXXX").string();
  if (ec) return core::Fail(core::Error("cover: " + ec.message()));
  if (::mkdtemp(pattern.data()) == nullptr) {
    return core::Fail(core::Error("cover: " + std::error_code(errno, std::generic_category()).message()));
  }
  const std::string dir = pattern;
  struct RemoveDir {
    std::string dir;
    ~RemoveDir() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } remove_dir{dir};
  const std::string frame = dir + "/frame.png";

  childproc::Command cmd;
  cmd.path = program;
  cmd.args = {"-v",  "error", "-nostdin", "-ss", FrameTime(seconds), "-i",
              lib->FilePath(item), "-frames:v", "1", "-y", frame};
  // Output and errors, together as they come.
  std::string output;
  std::mutex output_mu;
  cmd.on_stdout = [&](std::string_view chunk) -> core::Result<void> {
    std::lock_guard lock(output_mu);
    output.append(chunk);
    return {};
  };
  cmd.on_stderr = [&](std::string_view chunk) {
    std::lock_guard lock(output_mu);
    output.append(chunk);
  };
  auto [ctx, cancel] = core::WithTimeout(core::Context::Background(), kFrameLimit);
  auto ran = childproc::Run(ctx, cmd, nullptr);
  const std::optional<core::Error> ended = ctx.Err();
  cancel();
  if (!ran) {
    if (ended) return core::Fail(core::Wrap(*ended, "ffmpeg"));
    return core::Fail(core::Errorf("ffmpeg: %v: %s", ran.error(),
                                   core::TrimSpace(output)));
  }
  return SetCover(item.ID, frame);
}

void Library::HoldGPU(bool hold) {
  engine::Gate* gate = nullptr;
  {
    std::lock_guard lock(engine_mu_);
    gate = gate_view_;
  }
  if (gate != nullptr) gate->SetHold(hold);
}

}  // namespace lumbra::domain
