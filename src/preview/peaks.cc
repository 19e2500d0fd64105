// Waveform peaks, computed once per file version and kept in the library's
// "waves" folder: "KOVPEAK1", the count N (u32), the duration (binary64),
// then N minimums and N maximums, all little-endian.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "atomicfile/read.h"
#include "atomicfile/write.h"
#include "core/format.h"
#include "core/paths.h"
#include "preview/internal.h"
#include "preview/peaks_file.h"
#include "preview/service.h"

namespace lumbra::preview {

namespace {

constexpr std::string_view kMagic = "KOVPEAK1";
constexpr uint32_t kMaxPoints = 0x100000;
constexpr int kPoints = 2000;

static_assert(std::endian::native == std::endian::little);

}  // namespace

std::string EncodePeaks(const ffmpeg::Peaks& p) {
  std::string out(kMagic);
  uint32_t n = static_cast<uint32_t>(p.Min.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out.append(reinterpret_cast<const char*>(&p.Duration), 8);
  out.append(p.Min.begin(), p.Min.end());
  out.append(p.Max.begin(), p.Max.end());
  return out;
}

core::Result<ffmpeg::Peaks> DecodePeaks(std::string_view data) {
  if (data.size() < 20 || data.substr(0, 8) != kMagic) {
    return core::Fail("preview: not a peaks file");
  }
  uint32_t n = 0;
  double duration = 0;
  std::memcpy(&n, data.data() + 8, 4);
  std::memcpy(&duration, data.data() + 12, 8);
  if (n > kMaxPoints || data.size() - 20 != 2 * uint64_t{n} ||
      std::isnan(duration)) {
    return core::Fail("preview: bad peaks file");
  }
  ffmpeg::Peaks p;
  p.Duration = duration;
  p.Min.resize(n);
  p.Max.resize(n);
  if (n > 0) {
    std::memcpy(p.Min.data(), data.data() + 20, n);
    std::memcpy(p.Max.data(), data.data() + 20 + n, n);
  }
  return p;
}

core::Result<ffmpeg::Peaks> Service::Peaks(const core::Context& ctx,
                                           const std::string& media) {
  auto lib = HoldingPathLib(media);
  if (!lib) return core::Fail(lib.error());
  auto key = FileKey(media);
  if (!key) return core::Fail(key.error());
  const std::string file =
      core::Join(core::Join(Root((*lib)->ID()), "waves"), *key + ".peaks");
  if (auto data = atomicfile::ReadRegular(file, 20 + 2 * int64_t{kMaxPoints})) {
    if (auto p = DecodePeaks(*data)) return p;
  }
  std::shared_ptr<PeaksCall> call;
  bool mine = false;
  {
    std::lock_guard lock(mu_);
    if (auto it = peaks_.find(file); it != peaks_.end()) {
      call = it->second;
    } else {
      call = std::make_shared<PeaksCall>();
      peaks_[file] = call;
      mine = true;
    }
  }
  if (!mine) {
    if (!WaitUntil(ctx, [&] { return call->done; })) {
      return core::Fail(ctx.Err().value_or(core::ErrCancelled));
    }
    std::lock_guard lock(mu_);
    return call->result;
  }
  auto result = MakePeaks(ctx, media, file);
  {
    std::lock_guard lock(mu_);
    call->result = result;
    call->done = true;
    peaks_.erase(file);
  }
  cv_.notify_all();
  return result;
}

core::Result<ffmpeg::Peaks> Service::MakePeaks(const core::Context& ctx,
                                               const std::string& media,
                                               const std::string& file) {
  auto tool = FindTool(ctx);
  if (!tool) return core::Fail(tool.error());
  const auto start = std::chrono::steady_clock::now();
  auto p = (*tool)->Peaks(ctx, media, kPoints);
  if (!p) return p;
  Logf(core::Sprintf("preview: peaks of %s (%.0f s) in %s", core::Base(media),
                     p->Duration,
                     internal::Millis(std::chrono::steady_clock::now() - start)));
  if (auto w = atomicfile::WriteRuntime(file, EncodePeaks(*p), 0644); !w) {
    Logf(core::Sprintf("preview: keeping peaks: %s", w.error().Message()));
  }
  return p;
}

}  // namespace lumbra::preview
