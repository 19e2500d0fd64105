#include "diskguard/watch.h"

#include <utility>

#include "core/format.h"
#include "core/log.h"
#include "diskguard/poke.h"
#include "humanize/sizes.h"

namespace lumbra::diskguard {
namespace {

// Freed empties the cache at most this often.
constexpr auto kForcedEvery = std::chrono::seconds(2);

}  // namespace

Watch::Watch(WatchOptions opts)
    : opts_(std::move(opts)), pokes_(std::make_shared<PokeSlot>()) {
  if (!opts_.Guard) opts_.Guard = std::make_shared<diskguard::Guard>();
  if (opts_.Every <= core::Time::duration::zero()) {
    opts_.Every = std::chrono::seconds(60);
  }
  if (!opts_.Logf) {
    opts_.Logf = [](std::string_view line) { core::Log(core::kInfo, line); };
  }
}

Watch::~Watch() = default;

void Watch::Run(const core::Context& ctx) {
  using Clock = PokeSlot::Clock;
  Check();
  // The slot outlives a callback that is still running when Run returns.
  std::shared_ptr<PokeSlot> slot = pokes_;
  std::function<void()> unregister = ctx.AfterDone([slot] { slot->Wake(); });
  const auto every = std::chrono::duration_cast<Clock::duration>(opts_.Every);
  Clock::time_point tick = Clock::now() + every;
  while (true) {
    const uint64_t wakes = slot->Wakes();
    if (ctx.Done()) break;
    Clock::time_point until = tick;
    if (auto deadline = ctx.Deadline(); deadline && *deadline < until) {
      until = *deadline;
    }
    const bool poked = slot->WaitUntil(until, wakes);
    if (ctx.Done()) break;
    if (!poked) {
      const Clock::time_point now = Clock::now();
      if (now < tick) continue;  // woken early without a poke
      // Ticks missed while a check ran are dropped, as a ticker does.
      while (tick <= now) tick += every;
    }
    Check();
  }
  unregister();
}

void Watch::Poke() { pokes_->Poke(); }

void Watch::Freed() {
  {
    std::lock_guard lock(mu_);
    if (!status_.Low) return;
    const core::Time now = opts_.Guard->Now();
    if (forced_ && now - *forced_ < kForcedEvery) return;
    forced_ = now;
  }
  opts_.Guard->Forget();
  Poke();
}

void Watch::JobUpdated(const jobs::Updated& ev) {
  if (!ev.Chunk.empty()) return;
  if (ev.Job.State != jobs::kRunning) return;
  const Levels held = Held();
  auto it = held.find(ev.Job.Lane);
  if (it != held.end() && ev.Job.Priority < it->second) Poke();
}

diskguard::Status Watch::Status() const {
  std::lock_guard lock(mu_);
  return status_;
}

diskguard::Status Watch::Check() {
  std::vector<std::string> paths;
  if (opts_.Paths) paths = opts_.Paths();
  diskguard::Status before;
  {
    std::lock_guard lock(mu_);
    before = status_;
  }
  // Hysteresis: a low watch turns back only with a margin above every floor.
  std::optional<diskguard::Space> lowest =
      opts_.Guard->Lowest(before.Low ? kRoomMargin : 0, paths);
  diskguard::Status now;
  if (lowest) {
    now.Low = true;
    now.Space = std::move(*lowest);
  }
  {
    std::lock_guard lock(mu_);
    status_ = now;
  }
  const bool turned = before.Low != now.Low;
  if (turned) {
    if (opts_.Sched.Hold) opts_.Sched.Hold(now.Low ? Held() : Levels{});
    if (now.Low) {
      opts_.Logf(core::Sprintf(
          "disk: %s has %s free (keeps %s): background work paused",
          now.Space.Path, humanize::Bytes(now.Space.Free),
          humanize::Bytes(now.Space.Floor())));
    } else {
      opts_.Logf("disk: room again: background work goes on");
    }
  }
  const bool moved = now.Low && (before.Space.Path != now.Space.Path ||
                                 humanize::Bytes(before.Space.Free) !=
                                     humanize::Bytes(now.Space.Free));
  if ((turned || moved) && opts_.Changed) opts_.Changed(now);
  return now;
}

core::Result<void> Watch::Room(std::string_view path) {
  return opts_.Guard->Check(path);
}

bool TakePokeForTest(Watch& w) { return w.pokes_->TryTake(); }

}  // namespace lumbra::diskguard
