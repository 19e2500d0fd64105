#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

#include "core/format.h"
#include "core/strings.h"
#include "vivarorer/mirror/client.h"

namespace vivarorer::mirror {

namespace core = lumbra::core;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

constexpr int64_t kDefaultLead = 256 << 10;
constexpr milliseconds kDefaultStall(20000);
constexpr int64_t kDefaultMinRate = 32768;
constexpr milliseconds kDefaultRateWindow(30000);
constexpr int64_t kDefaultLimit = int64_t{4} << 30;
constexpr size_t kBuffer = 262144;
constexpr int64_t kNoTarget = std::numeric_limits<int64_t>::max();

std::string HexOf(const unsigned char* d, size_t n) {
  static const char* kDigits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out.push_back(kDigits[d[i] >> 4]);
    out.push_back(kDigits[d[i] & 15]);
  }
  return out;
}

struct Progress;

// One source's attempt at the file.
struct Racer {
  std::string base;
  std::string url;
  core::Context ctx = core::Context::Background();
  std::function<void()> cancel;
  std::atomic<const core::Error*> cause{nullptr};
  std::optional<Response> resp;
  std::string file;  // the temporary file's path
  int fd = -1;
  EVP_MD_CTX* sha = nullptr;
  int64_t announced = 0;
  std::atomic<int64_t> done{0};
  bool ended = false;

  ~Racer() {
    if (sha) EVP_MD_CTX_free(sha);
  }

  // Cancels the racer's context with a cause.
  void Stop(const core::Error& why) {
    const core::Error* none = nullptr;
    cause.compare_exchange_strong(none, &why);
    cancel();
  }

  core::Result<void> open(HTTPClient& http, const std::string& dir) {
    auto r = http.Get(ctx, url, true);
    if (!r) return core::Fail(r.error());
    resp.emplace(std::move(*r));
    if (resp->Code != 200) {
      return core::Fail(StatusError{url, resp->Status, resp->Code}.ToError());
    }
    announced = resp->Length > 0 ? resp->Length : 0;
    std::string pattern = dir + "/.download-XXXXXX";
    fd = ::mkstemp(pattern.data());
    if (fd < 0) {
      return core::Fail(
          core::Errorf("create a file in %s: %s", dir, std::strerror(errno)));
    }
    file = pattern;
    sha = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sha, EVP_sha256(), nullptr);
    return {};
  }

  core::Result<void> read(int64_t target, int64_t limit, Progress& progress);

  // Closes the body and the file (removing it with remove) and cancels the
  // racer's context.
  void close(bool remove) {
    if (resp) resp->Body.reset();
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
    if (remove && !file.empty()) ::unlink(file.c_str());
    cancel();
  }

  std::string Digest() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(sha, d, &n);
    return HexOf(d, n);
  }
};

// The progress reported to the caller: during a race the best count of any
// racer, afterwards the winner's alone.
struct Progress {
  std::function<void(int64_t, int64_t)> fn;
  int64_t size = 0;
  std::mutex mu;
  const Racer* winner = nullptr;
  int64_t best = 0;

  void racing(const Racer& r) {
    if (!fn) return;
    std::lock_guard lock(mu);
    const int64_t done = r.done.load();
    if (winner == nullptr) {
      if (done <= best) return;
    } else if (winner != &r) {
      return;
    }
    best = std::max(best, done);
    fn(done, size > 0 ? size : r.announced);
  }
  void reset() {
    std::lock_guard lock(mu);
    winner = nullptr;
    best = 0;
  }
  void solo(const Racer& r) {
    std::lock_guard lock(mu);
    winner = &r;
  }
};

core::Result<void> Racer::read(int64_t target, int64_t limit,
                               Progress& progress) {
  std::string buf(kBuffer, '\0');
  while (!ended && done.load() < target) {
    auto n = resp->Body->Read(buf.data(), buf.size());
    if (!n) {
      if (const core::Error* why = cause.load()) return core::Fail(*why);
      return core::Fail(n.error());
    }
    if (*n == 0) {
      ended = true;
      break;
    }
    const int64_t count = done.load() + static_cast<int64_t>(*n);
    if (count > limit) {
      return core::Fail(core::Errorf("%s is larger than %d bytes", url, limit));
    }
    for (size_t off = 0; off < *n;) {
      ssize_t w = ::write(fd, buf.data() + off, *n - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        return core::Fail(
            core::Errorf("write %s: %s", file, std::strerror(errno)));
      }
      off += static_cast<size_t>(w);
    }
    EVP_DigestUpdate(sha, buf.data(), *n);
    done.store(count);
    progress.racing(*this);
  }
  return {};
}

using RacerPtr = std::shared_ptr<Racer>;

// The results of a race's tasks, in the order they end.
struct Results {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::pair<RacerPtr, std::optional<core::Error>>> queue;

  void Push(RacerPtr r, std::optional<core::Error> err) {
    std::lock_guard lock(mu);
    queue.emplace_back(std::move(r), std::move(err));
    cv.notify_all();
  }
  std::pair<RacerPtr, std::optional<core::Error>> Pop() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !queue.empty(); });
    auto out = std::move(queue.front());
    queue.pop_front();
    return out;
  }
};

// What File keeps running while the winner finishes: the racers' tasks and
// the task that releases the losers. Joined when File returns.
struct Tasks {
  std::vector<std::jthread> threads;
};

void Log(const Client& c, const std::string& line) {
  if (c.Logf) c.Logf(line);
}

// Watches the winner: cut off after Stall without a byte or below MinRate
// over RateWindow.
void Watch(std::stop_token stop, Racer& r, milliseconds stall, int64_t min_rate,
           milliseconds window) {
  milliseconds tick = std::max(milliseconds(5), std::min(window, stall) / 10);
  std::mutex mu;
  std::condition_variable_any cv;
  auto last_change = Clock::now();
  int64_t last_count = r.done.load();
  std::deque<std::pair<Clock::time_point, int64_t>> samples = {
      {Clock::now(), last_count}};
  while (true) {
    {
      std::unique_lock lock(mu);
      if (cv.wait_for(lock, stop, tick, [] { return false; }) ||
          stop.stop_requested()) {
        return;
      }
    }
    if (r.ctx.Done()) return;
    const auto now = Clock::now();
    const int64_t count = r.done.load();
    if (count == last_count) {
      if (now - last_change >= stall) {
        r.Stop(ErrStalled);
        return;
      }
    } else {
      last_change = now;
      last_count = count;
    }
    samples.emplace_back(now, count);
    // The newest sample at least a window old.
    std::optional<size_t> old;
    for (size_t i = 0; i < samples.size(); i++) {
      if (now - samples[i].first >= window) old = i;
    }
    if (old) {
      const double secs =
          std::chrono::duration<double>(now - samples[*old].first).count();
      const double rate = (count - samples[*old].second) / secs;
      if (rate < static_cast<double>(min_rate)) {
        r.Stop(ErrTooSlow);
        return;
      }
      samples.erase(samples.begin(), samples.begin() + *old);
    }
  }
}

}  // namespace

core::Result<Fetched> Client::File(const core::Context& ctx,
                                   std::string_view path,
                                   const FileOptions& opts) const {
  const std::string want = core::ToLowerASCII(core::TrimSpace(opts.SHA256));
  if (want.size() != 64) {
    return core::Fail(
        core::Errorf("mirror: %s: no SHA-256 to check against", path));
  }
  std::shared_ptr<HTTPClient> http = HTTP ? HTTP() : nullptr;
  if (!http) return core::Fail("mirror: no HTTP client");
  const int64_t limit = opts.Limit < 1 ? kDefaultLimit : opts.Limit;
  const int64_t lead = Lead > 0 ? Lead : kDefaultLead;
  const milliseconds stall = Stall.count() > 0 ? Stall : kDefaultStall;
  const int64_t min_rate = MinRate > 0 ? MinRate : kDefaultMinRate;
  const milliseconds window =
      RateWindow.count() > 0 ? RateWindow : kDefaultRateWindow;
  Progress progress;
  progress.fn = opts.Progress;
  progress.size = opts.Size;
  std::vector<std::string> remaining = sources();
  if (remaining.empty()) return Fetched{};
  std::set<std::string> retried;
  std::vector<core::Error> errs;
  Tasks tasks;  // joined on every way out, after the racers were cancelled
  std::vector<RacerPtr> all;

  while (!remaining.empty()) {
    progress.reset();
    // The race.
    auto results = std::make_shared<Results>();
    std::vector<RacerPtr> racers;
    for (const std::string& base : remaining) {
      auto r = std::make_shared<Racer>();
      r->base = base;
      r->url = base + std::string(path);
      auto [rctx, cancel] = core::WithCancel(ctx);
      r->ctx = rctx;
      r->cancel = cancel;
      racers.push_back(r);
      all.push_back(r);
      tasks.threads.emplace_back(
          [r, results, http, &opts, lead, limit, &progress] {
            auto e = r->open(*http, opts.Dir);
            if (e) e = r->read(lead, limit, progress);
            results->Push(r, e ? std::nullopt : std::optional(e.error()));
          });
    }
    RacerPtr winner;
    size_t received = 0;
    while (received < racers.size()) {
      auto [r, err] = results->Pop();
      received++;
      if (!err) {
        winner = r;
        break;
      }
      r->close(true);
      if (!ctx.Done()) {
        Log(*this, core::Sprintf("mirror: %s: %v", r->url, *err));
        errs.push_back(core::Errorf("%s: %w", r->base, *err));
      }
    }
    if (!winner) break;
    progress.solo(*winner);
    for (auto& r : racers) {
      if (r != winner) r->Stop(ErrFaster);
    }
    const size_t left = racers.size() - received;
    tasks.threads.emplace_back([results, left] {
      for (size_t i = 0; i < left; i++) results->Pop().first->close(true);
    });

    remaining.erase(
        std::find(remaining.begin(), remaining.end(), winner->base));
    const bool watched = !remaining.empty() || !retried.contains(winner->base);
    core::Result<void> fin;
    {
      std::jthread watcher;
      if (watched) {
        watcher = std::jthread([&](std::stop_token st) {
          Watch(st, *winner, stall, min_rate, window);
        });
      }
      fin = winner->read(kNoTarget, limit, progress);
    }
    if (fin && winner->ended) {
      const std::string got = winner->Digest();
      if (got != want)
        fin = core::Fail(ChecksumError{winner->url, got}.ToError());
    }
    if (fin) {
      if (::close(winner->fd) != 0) {
        fin = core::Fail(
            core::Errorf("close %s: %s", winner->file, std::strerror(errno)));
      }
      winner->fd = -1;
    }
    if (fin) {
      winner->close(false);
      Log(*this, core::Sprintf("mirror: %s from %s", path, winner->base));
      for (auto& r : all) r->Stop(ErrFaster);
      return Fetched{winner->file, winner->base};
    }
    winner->close(true);
    if (ctx.Done()) {
      for (auto& r : all) r->Stop(ErrFaster);
      return core::Fail(*ctx.Err());
    }
    Log(*this, core::Sprintf("mirror: %s: %v", winner->url, fin.error()));
    errs.push_back(core::Errorf("%s: %w", winner->base, fin.error()));
    if ((fin.error().Is(ErrStalled) || fin.error().Is(ErrTooSlow)) &&
        !retried.contains(winner->base)) {
      retried.insert(winner->base);
      remaining.push_back(winner->base);
      http->CloseIdleConnections();
    }
  }
  for (auto& r : all) r->Stop(ErrFaster);
  if (ctx.Done()) return core::Fail(*ctx.Err());
  return core::Fail(Joined(errs));
}

}  // namespace vivarorer::mirror
