#include "thumbs/loader.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/format.h"
#include "core/log.h"

namespace lumbra::thumbs {
namespace {

constexpr int64_t kDefaultBudget = 167772160;
constexpr uint64_t kUploadFrames = 240;
constexpr auto kFailurePruneEvery = std::chrono::seconds(2);
constexpr auto kForgetAfter = std::chrono::seconds(600);

struct Entry {
  std::string key;
  std::shared_ptr<Bitmap> bitmap;
  int64_t bytes = 0;
  Clock::time_point first_shown;
  uint64_t shown_frame = 0;
  bool shown = false;
  uint64_t touched = 0;
};

struct Failure {
  Clock::time_point last;
  int count = 0;
};

struct Result {
  std::string key;
  std::optional<imgfit::RGBA> picture;
  std::optional<core::Error> err;
  Clock::duration took{0};
};

}  // namespace

namespace internal {
Clock::duration FailurePause(int count) {
  auto pause = std::chrono::seconds(10);
  for (int i = 1; i < count && pause < std::chrono::seconds(300); ++i) pause *= 2;
  return std::min<Clock::duration>(pause, std::chrono::seconds(300));
}
}  // namespace internal

struct Loader::Impl {
  LoaderOptions opts;
  std::weak_ptr<Impl> self;

  // The interface thread's own state.
  std::list<Entry> lru;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index;
  int64_t bytes = 0;
  uint64_t frame = 0;
  std::vector<std::string> requested, prefetch, late;
  bool ended = false;
  Clock::time_point frame_time;
  int admitted = 0;
  bool fading = false;
  std::unordered_map<std::string, Failure> failures;
  Clock::time_point last_prune;
  LoaderStats stats;

  // Shared with the workers under mu.
  mutable std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  std::set<std::string> decoding;
  std::vector<Result> finished;
  bool posted = false;
  bool closed = false;
  std::vector<std::thread> workers;

  Clock::time_point Now() const { return opts.Now ? opts.Now() : Clock::now(); }

  void Touch(std::list<Entry>::iterator it) {
    lru.splice(lru.begin(), lru, it);
    it->touched = frame;
  }

  bool Paused(const std::string& key) const {
    auto it = failures.find(key);
    return it != failures.end() &&
           Now() - it->second.last < internal::FailurePause(it->second.count);
  }

  bool Evict(int64_t limit) {
    bool freed = false;
    while (bytes > limit && !lru.empty()) {
      Entry& e = lru.back();
      if (e.touched != 0 && e.touched + 1 >= frame) break;  // drawn just now
      bytes -= e.bytes;
      index.erase(e.key);
      lru.pop_back();
      ++stats.Evicted;
      freed = true;
    }
    return freed;
  }

  void Work() {
    for (;;) {
      std::string key;
      {
        std::unique_lock lock(mu);
        for (;;) {
          if (closed) return;
          while (!queue.empty() && decoding.contains(queue.front())) queue.pop_front();
          if (!queue.empty()) break;
          cv.wait(lock);
        }
        key = std::move(queue.front());
        queue.pop_front();
        decoding.insert(key);
      }
      Result res{key, std::nullopt, std::nullopt, {}};
      const auto start = Clock::now();
      try {
        auto pic = opts.Decode(key);
        if (pic) {
          res.picture = std::move(*pic);
        } else {
          res.err = pic.error();
        }
      } catch (...) {
        std::string what = "unknown exception";
        try {
          throw;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        core::Log("error", core::PanicMessage("thumbs: decoding " + key, what));
        res.err = core::Errorf("thumbs: decoding %s: panic: %v", key, what);
      }
      res.took = Clock::now() - start;
      std::unique_lock lock(mu);
      if (closed) return;
      finished.push_back(std::move(res));
      if (posted) continue;
      posted = true;
      lock.unlock();
      opts.Post([weak = self] {
        if (auto impl = weak.lock()) impl->Flush();
      });
    }
  }

  void Flush() {
    std::vector<Result> results;
    {
      std::lock_guard lock(mu);
      results.swap(finished);
      posted = false;
      for (const auto& r : results) decoding.erase(r.key);
    }
    for (auto& r : results) {
      stats.DecodeTime += r.took;
      if (r.err || !r.picture) {
        ++stats.Failed;
        Failure& f = failures[r.key];
        f.last = Now();
        ++f.count;
        continue;
      }
      failures.erase(r.key);
      ++stats.Decoded;
      if (index.contains(r.key)) continue;
      const auto size = static_cast<int64_t>(r.picture->Pix.size());
      std::shared_ptr<Bitmap> bitmap =
          opts.MakeBitmap ? opts.MakeBitmap(std::move(*r.picture))
                          : std::make_shared<PictureBitmap>(std::move(*r.picture));
      lru.push_front(Entry{r.key, std::move(bitmap), size, {}, 0, false, 0});
      index[r.key] = lru.begin();
      bytes += size;
    }
    Evict(opts.Budget);
  }

  void Prune() {
    const auto now = Now();
    if (failures.empty() || now - last_prune < kFailurePruneEvery) return;
    last_prune = now;
    std::erase_if(failures, [&](const auto& kv) {
      return now - kv.second.last >
             internal::FailurePause(kv.second.count) + kForgetAfter;
    });
  }
};

Loader::Loader(LoaderOptions opts) : impl_(std::make_shared<Impl>()) {
  if (opts.Budget <= 0) opts.Budget = kDefaultBudget;
  if (opts.Workers <= 0) opts.Workers = 4;
  if (opts.FadeIn <= Clock::duration::zero()) opts.FadeIn = std::chrono::milliseconds(150);
  impl_->opts = std::move(opts);
  impl_->self = impl_;
  for (int i = 0; i < impl_->opts.Workers; ++i) {
    impl_->workers.emplace_back([impl = impl_.get()] { impl->Work(); });
  }
}

Loader::~Loader() { Close(); }

void Loader::BeginFrame() { BeginFrameAt(impl_->Now()); }

void Loader::BeginFrameAt(Clock::time_point t) {
  Impl& s = *impl_;
  s.frame_time = t;
  ++s.frame;
  s.requested = std::move(s.late);
  s.late.clear();
  s.prefetch.clear();
  s.ended = false;
  s.admitted = 0;
  s.fading = false;
}

Shown Loader::Get(const std::string& key) {
  Impl& s = *impl_;
  auto found = s.index.find(key);
  if (found == s.index.end()) {
    (s.ended ? s.late : s.requested).push_back(key);
    return {};
  }
  auto it = found->second;
  s.Touch(it);
  if (!it->shown || s.frame - it->shown_frame > kUploadFrames) {
    if (s.opts.AdmitPerFrame > 0 && s.admitted >= s.opts.AdmitPerFrame) {
      s.fading = true;
      return {};
    }
    ++s.admitted;
    ++s.stats.Uploads;
    s.stats.UploadBytes += it->bytes;
    if (!it->shown) it->first_shown = s.frame_time;
  }
  it->shown = true;
  it->shown_frame = s.frame;
  if (s.opts.NoFade) return {it->bitmap, 1};
  const float x = std::chrono::duration<float>(s.frame_time - it->first_shown).count() /
                  std::chrono::duration<float>(s.opts.FadeIn).count();
  if (x < 1) {
    s.fading = true;
    return {it->bitmap, (3 - 2 * x) * x * x};
  }
  return {it->bitmap, 1};
}

std::shared_ptr<Bitmap> Loader::Peek(const std::string& key) {
  Impl& s = *impl_;
  auto found = s.index.find(key);
  if (found == s.index.end() || !found->second->shown) return nullptr;
  auto it = found->second;
  s.Touch(it);
  if (s.frame - it->shown_frame > kUploadFrames) {
    ++s.stats.Uploads;
    s.stats.UploadBytes += it->bytes;
  }
  it->shown_frame = s.frame;
  return it->bitmap;
}

bool Loader::Has(const std::string& key) const { return impl_->index.contains(key); }

void Loader::Keep(const std::string& key) {
  auto found = impl_->index.find(key);
  if (found != impl_->index.end()) impl_->Touch(found->second);
}

void Loader::Prefetch(const std::string& key) {
  if (!impl_->index.contains(key)) impl_->prefetch.push_back(key);
}

bool Loader::Failed(const std::string& key) const { return impl_->Paused(key); }

bool Loader::EndFrame() {
  Impl& s = *impl_;
  s.Prune();
  std::deque<std::string> work;
  for (const auto* list : {&s.requested, &s.prefetch}) {
    for (const auto& key : *list) {
      if (!s.Paused(key)) work.push_back(key);
    }
  }
  {
    std::lock_guard lock(s.mu);
    s.stats.Dropped += static_cast<int64_t>(s.queue.size());
    s.queue = std::move(work);
    if (!s.queue.empty()) s.cv.notify_all();
  }
  s.ended = true;
  return s.fading;
}

bool Loader::Late() const { return !impl_->late.empty(); }

bool Loader::Trim(int64_t limit) { return impl_->Evict(limit); }

void Loader::SetBudget(int64_t bytes) {
  impl_->opts.Budget = bytes <= 0 ? kDefaultBudget : bytes;
  impl_->Evict(impl_->opts.Budget);
}

int64_t Loader::Budget() const { return impl_->opts.Budget; }
int64_t Loader::Bytes() const { return impl_->bytes; }
size_t Loader::Len() const { return impl_->index.size(); }

void Loader::Forget(const std::string& key) {
  Impl& s = *impl_;
  s.failures.erase(key);
  auto found = s.index.find(key);
  if (found == s.index.end()) return;
  s.bytes -= found->second->bytes;
  s.lru.erase(found->second);
  s.index.erase(found);
}

void Loader::Clear() {
  impl_->lru.clear();
  impl_->index.clear();
  impl_->bytes = 0;
}

const LoaderStats& Loader::Stats() const { return impl_->stats; }

size_t Loader::Pending() const {
  std::lock_guard lock(impl_->mu);
  return impl_->queue.size() + impl_->decoding.size();
}

void Loader::Close() {
  Impl& s = *impl_;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(s.mu);
    s.closed = true;
    workers.swap(s.workers);
    s.cv.notify_all();
  }
  for (auto& t : workers) t.join();
}

}  // namespace lumbra::thumbs
