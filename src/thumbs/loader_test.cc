#include "thumbs/loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>

namespace lumbra::thumbs {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The interface thread of the tests: functions posted by the workers wait
// here until the test runs them.
class UIThread {
 public:
  void Post(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    posted_.push_back(std::move(fn));
    cv_.notify_all();
  }
  // Runs posted functions, waiting for each, until done() holds.
  void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !posted_.empty(); });
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> posted_;
};

// A loader over keys whose pictures are 2 × 2 (16 bytes); keys starting
// "bad" fail and "crash" throws. The clock is the test's.
struct LoaderFixture : ::testing::Test {
  UIThread ui;
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  std::mutex calls_mu;
  std::map<std::string, int> calls;
  std::vector<std::string> order;  // keys in the order decoded

  LoaderOptions Options() {
    LoaderOptions o;
    o.Workers = 1;
    o.Decode = [this](const std::string& key) -> core::Result<imgfit::RGBA> {
      {
        std::lock_guard lock(calls_mu);
        ++calls[key];
        order.push_back(key);
      }
      if (key.starts_with("bad")) return core::Fail("cannot decode " + key);
      if (key.starts_with("crash")) throw std::runtime_error("boom");
      imgfit::RGBA pic;
      pic.Width = pic.Height = 2;
      pic.Pix.assign(16, 7);
      return pic;
    };
    o.Post = [this](std::function<void()> fn) { ui.Post(std::move(fn)); };
    o.Now = [this] { return now; };
    return o;
  }
  int Calls(const std::string& key) {
    std::lock_guard lock(calls_mu);
    return calls[key];
  }
  // Runs one frame asking for keys, then delivers until each of wait is
  // cached or failed.
  bool Frame(Loader& l, const std::vector<std::string>& keys,
             const std::vector<std::string>& wait = {}) {
    l.BeginFrameAt(now);
    for (const auto& k : keys) l.Get(k);
    const bool again = l.EndFrame();
    ui.RunUntil([&] {
      for (const auto& k : wait) {
        if (!l.Has(k) && !l.Failed(k)) return false;
      }
      return true;
    });
    return again;
  }
};

TEST_F(LoaderFixture, NewBitmapsAreAdmittedAFewPerFrame) {
  auto o = Options();
  o.AdmitPerFrame = 4;
  o.NoFade = true;
  Loader l(o);
  std::vector<std::string> keys;
  for (int i = 0; i < 10; ++i) keys.push_back("k" + std::to_string(i));
  Frame(l, keys, keys);
  ASSERT_EQ(l.Len(), 10u);

  std::vector<int> shown_per_frame;
  std::vector<bool> again;
  for (int f = 0; f < 3; ++f) {
    l.BeginFrameAt(now);
    int shown = 0, newly = 0;
    for (const auto& k : keys) {
      const bool before = l.Peek(k) != nullptr;
      Shown s = l.Get(k);
      if (s.bitmap) ++shown;
      if (s.bitmap && !before) ++newly;
    }
    shown_per_frame.push_back(newly);
    again.push_back(l.EndFrame());
  }
  EXPECT_EQ(shown_per_frame, (std::vector<int>{4, 4, 2}));
  EXPECT_EQ(again, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(l.Stats().Uploads, 10);
  EXPECT_EQ(l.Stats().UploadBytes, 160);
}

TEST_F(LoaderFixture, AFailingKeyWaitsOutAGrowingPause) {
  Loader l(Options());
  Frame(l, {"bad"}, {"bad"});
  ASSERT_EQ(Calls("bad"), 1);
  EXPECT_TRUE(l.Failed("bad"));
  EXPECT_EQ(l.Stats().Failed, 1);
  Clock::time_point failed_at = now;
  int marker = 0;
  // A good key asked after it shows that the worker went past the queue.
  auto frame_with_marker = [&] {
    const std::string m = "m" + std::to_string(marker++);
    Frame(l, {"bad", m}, {m});
  };
  const int kPauses[] = {10, 20, 40, 80, 160, 300, 300, 300};
  int want_calls = 1;
  for (int p : kPauses) {
    now = failed_at + seconds(p) - milliseconds(1);
    frame_with_marker();
    EXPECT_EQ(Calls("bad"), want_calls) << "before " << p << " s";
    EXPECT_TRUE(l.Failed("bad"));
    now = failed_at + seconds(p);
    EXPECT_FALSE(l.Failed("bad"));
    frame_with_marker();
    EXPECT_EQ(Calls("bad"), ++want_calls) << "after " << p << " s";
    failed_at = now;
  }
  // A success forgets the failures.
  l.Forget("bad");
  EXPECT_FALSE(l.Failed("bad"));
}

TEST(FailurePauseTest, DoublesUpToFiveMinutes) {
  const int kWant[] = {10, 20, 40, 80, 160, 300, 300, 300};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(internal::FailurePause(i + 1), seconds(kWant[i])) << i + 1;
  }
}

TEST_F(LoaderFixture, FadesInOverItsTime) {
  Loader l(Options());
  Frame(l, {"a"}, {"a"});
  l.BeginFrameAt(now);
  Shown s = l.Get("a");
  ASSERT_TRUE(s.bitmap);
  EXPECT_FLOAT_EQ(s.opacity, 0);
  EXPECT_TRUE(l.EndFrame());
  now += milliseconds(75);
  l.BeginFrameAt(now);
  EXPECT_FLOAT_EQ(l.Get("a").opacity, 0.5f);
  EXPECT_TRUE(l.EndFrame());
  now += milliseconds(75);
  l.BeginFrameAt(now);
  EXPECT_FLOAT_EQ(l.Get("a").opacity, 1);
  EXPECT_FALSE(l.EndFrame());
  auto* pic = dynamic_cast<PictureBitmap*>(s.bitmap.get());
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->picture.Width, 2);
}

TEST_F(LoaderFixture, VisibleBitmapsOutliveTheBudget) {
  auto o = Options();
  o.Budget = 40;  // room for two
  o.NoFade = true;
  Loader l(o);
  const std::vector<std::string> keys = {"a", "b", "c"};
  auto delivered = [&](int n) {
    return [&l, n] { return l.Stats().Decoded == n; };
  };
  l.BeginFrameAt(now);
  for (const auto& k : keys) l.Get(k);
  l.EndFrame();
  ui.RunUntil(delivered(3));
  // None was drawn yet: the budget holds.
  EXPECT_EQ(l.Len(), 2u);
  EXPECT_EQ(l.Stats().Evicted, 1);

  // Drawn in this frame, the two stay beside the third over the budget.
  l.BeginFrameAt(now);
  for (const auto& k : keys) l.Get(k);
  l.EndFrame();
  ui.RunUntil(delivered(4));
  EXPECT_EQ(l.Len(), 3u);
  EXPECT_EQ(l.Bytes(), 48);

  l.BeginFrameAt(now);  // frame 3: all drawn
  for (const auto& k : keys) l.Get(k);
  l.EndFrame();
  EXPECT_FALSE(l.Trim(0));
  l.BeginFrameAt(now);  // frame 4: drawn in the previous frame
  l.EndFrame();
  EXPECT_FALSE(l.Trim(0));
  l.BeginFrameAt(now);  // frame 5: last touched two frames ago
  EXPECT_TRUE(l.Trim(0));
  EXPECT_EQ(l.Len(), 0u);
  EXPECT_EQ(l.Bytes(), 0);
  l.EndFrame();
}

TEST_F(LoaderFixture, UploadsCountAfter240FramesUnseen) {
  auto o = Options();
  o.NoFade = true;
  Loader l(o);
  Frame(l, {"a", "b"}, {"a", "b"});
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      l.BeginFrameAt(now);
      l.EndFrame();
    }
  };
  l.BeginFrameAt(now);  // frame 2
  l.Get("a");
  l.Get("b");
  l.EndFrame();
  EXPECT_EQ(l.Stats().Uploads, 2);
  frames(239);  // frames 3 .. 241
  l.BeginFrameAt(now);  // frame 242: 240 frames after
  l.Get("a");
  l.EndFrame();
  EXPECT_EQ(l.Stats().Uploads, 2);
  l.BeginFrameAt(now);  // frame 243: 241 frames after
  EXPECT_TRUE(l.Peek("b"));
  l.EndFrame();
  EXPECT_EQ(l.Stats().Uploads, 3);
}

TEST_F(LoaderFixture, LateKeysLeadTheNextQueue) {
  Loader l(Options());
  l.BeginFrameAt(now);
  l.Get("own");
  l.EndFrame();
  l.Get("late");
  EXPECT_TRUE(l.Late());
  ui.RunUntil([&] { return l.Has("own"); });
  EXPECT_FALSE(l.Has("late"));
  l.BeginFrameAt(now);
  EXPECT_FALSE(l.Late());
  l.Get("next");
  l.EndFrame();
  ui.RunUntil([&] { return l.Has("late") && l.Has("next"); });
  std::lock_guard lock(calls_mu);
  EXPECT_EQ(order, (std::vector<std::string>{"own", "late", "next"}));
}

TEST_F(LoaderFixture, ANewFrameReplacesWorkNotStarted) {
  std::promise<void> entered, release;
  auto o = Options();
  auto decode = o.Decode;
  o.Decode = [&, decode, gate = release.get_future().share()](const std::string& key) {
    if (key == "slow") {
      entered.set_value();
      gate.wait();
    }
    return decode(key);
  };
  Loader l(o);
  l.BeginFrameAt(now);
  l.Get("slow");
  l.Get("waiting");
  l.EndFrame();
  entered.get_future().wait();
  EXPECT_EQ(l.Pending(), 2u);
  l.BeginFrameAt(now);
  l.Get("next");
  l.EndFrame();
  EXPECT_EQ(l.Stats().Dropped, 1);
  release.set_value();
  ui.RunUntil([&] { return l.Has("slow") && l.Has("next"); });
  EXPECT_EQ(Calls("waiting"), 0);
}

TEST_F(LoaderFixture, ForgetAndClear) {
  Loader l(Options());
  Frame(l, {"a", "b"}, {"a", "b"});
  EXPECT_EQ(l.Bytes(), 32);
  l.Forget("a");
  EXPECT_EQ(l.Bytes(), 16);
  EXPECT_FALSE(l.Has("a"));
  Frame(l, {"a"}, {"a"});
  EXPECT_EQ(Calls("a"), 2);
  l.Clear();
  EXPECT_EQ(l.Len(), 0u);
  EXPECT_EQ(l.Bytes(), 0);
  EXPECT_EQ(l.Stats().Decoded, 3);
}

TEST_F(LoaderFixture, ACrashingDecodeIsAFailure) {
  Loader l(Options());
  Frame(l, {"crash1"}, {"crash1"});
  EXPECT_TRUE(l.Failed("crash1"));
  EXPECT_EQ(l.Stats().Failed, 1);
  EXPECT_FALSE(l.Has("crash1"));
}

TEST_F(LoaderFixture, MakeBitmapAndPendingAfterClose) {
  auto o = Options();
  int made = 0;
  o.MakeBitmap = [&](imgfit::RGBA pic) -> std::shared_ptr<Bitmap> {
    ++made;
    return std::make_shared<PictureBitmap>(std::move(pic));
  };
  Loader l(o);
  Frame(l, {"a"}, {"a"});
  EXPECT_EQ(made, 1);
  l.Close();
  l.Close();
  l.BeginFrameAt(now);
  l.Get("b");
  l.EndFrame();
  EXPECT_EQ(l.Pending(), 1u);  // queued, and no worker left to take it
  EXPECT_EQ(Calls("b"), 0);
}

}  // namespace
}  // namespace lumbra::thumbs
