// The watcher's timing and choices, over stand-in item calls, a stand-in
// watch and a clock the tests move.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/format.h"
#include "engine/clock.h"
#include "fswatch/fswatch.h"
#include "library/library.h"
#include "linkwatch/linked_item_test.h"
#include "linkwatch/linkwatch.h"
#include "testutil/testutil.h"

namespace lumbra::linkwatch {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Ids = std::vector<std::string>;

using testing::Linked;

// Item calls that answer from a list and count what was asked.
class FakeLibraries : public Libraries {
 public:
  std::vector<library::LibraryPtr> Opened() override {
    std::lock_guard lock(mu);
    ++opened;
    cv.notify_all();
    return open ? std::vector<library::LibraryPtr>{lib} : std::vector<library::LibraryPtr>{};
  }
  core::Result<std::vector<library::Item>> Linked(library::Library&,
                                                  const core::Context&) override {
    std::lock_guard lock(mu);
    ++linked;
    cv.notify_all();
    return items;
  }
  core::Result<std::vector<library::Item>> LinkedIn(library::Library&, const core::Context&,
                                                    const Ids& ids) override {
    std::lock_guard lock(mu);
    ++linked_in;
    cv.notify_all();
    std::vector<library::Item> out;
    for (const auto& it : items) {
      if (std::find(ids.begin(), ids.end(), it.ID) != ids.end()) out.push_back(it);
    }
    return out;
  }
  core::Result<library::LinkCheck> Check(library::Library&, const core::Context&, core::Time,
                                         const library::Item& item) override {
    std::lock_guard lock(mu);
    checked.push_back(item.ID);
    cv.notify_all();
    return library::LinkCheck{item.Missing ? library::LinkMissing : library::LinkSame, item};
  }
  // Waits up to 10 s for pred, under the lock.
  template <typename Pred>
  bool WaitFor(Pred pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, seconds(10), pred);
  }
  Ids Checked() {
    std::lock_guard lock(mu);
    Ids out = checked;
    std::sort(out.begin(), out.end());
    return out;
  }

  library::LibraryPtr lib;
  bool open = true;
  int opened = 0;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<library::Item> items;
  int linked = 0, linked_in = 0;
  Ids checked;
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() : root_(fs::canonical(tmp_.Dir()).string()) {
    fs::create_directories(root_ + "/vol");
    auto made = library::Create(core::Context::Background(), root_ + "/Lib.lumbralib",
                                "Lib", {});
    EXPECT_TRUE(made) << made.error().Message();
    libs_->lib = *made;
  }
  ~ServiceTest() override {
    if (svc_) svc_->Close();
    (void)libs_->lib->Close();
  }

  // Folders that exist, for the linked files of the items.
  void Folders(std::initializer_list<std::string> rels) {
    for (const auto& r : rels) fs::create_directories(P(r));
  }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }

  // Starts the service and waits until its library's loop is under way.
  Service& Start() {
    Options o;
    o.Libraries = libs_;
    o.Clock = clock_;
    o.Volumes = P("vol");
    o.Watch = [this](const core::Context&, const std::string& root, bool recursive,
                     bool) -> core::Result<collect::Watching> {
      if (!fs::is_directory(root)) return core::Fail(core::ErrNotFound);
      std::lock_guard lock(mu_);
      if (refuse_.count(root) > 0) {
        return core::Fail(core::Errorf("fswatch: %s: %w", root, fswatch::ErrWatchLimit));
      }
      started_.push_back(root.substr(root_.size()) + (recursive ? " (tree)" : ""));
      queues_[root] = std::make_shared<collect::PathQueue>();
      return collect::Watching{root, queues_[root]};
    };
    o.MountChanged = [this](const core::Context& ctx) {
      auto unregister = ctx.AfterDone([this] {
        std::lock_guard lock(mu_);
        cv_.notify_all();
      });
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return ctx.Done() || mounts_ > 0; });
      unregister();
      if (ctx.Done()) return false;
      --mounts_;
      return true;
    };
    o.Rooted = [this](const std::string&, const std::vector<std::string>&) {
      std::lock_guard lock(mu_);
      ++rooted_;
      cv_.notify_all();
    };
    o.Logf = [this](std::string_view line) {
      std::lock_guard lock(mu_);
      logs_.emplace_back(line);
    };
    svc_ = std::make_unique<Service>(std::move(o));
    svc_->Start(core::Context::Background());
    EXPECT_TRUE(clock_->WaitPending(1));  // the ticker: the first sweep is done
    return *svc_;
  }
  std::string ID() const { return libs_->lib->ID(); }
  // Sends a changed path through the watch of root.
  void Hint(const std::string& root, const std::string& path) {
    std::shared_ptr<collect::PathQueue> q;
    {
      std::lock_guard lock(mu_);
      q = queues_.at(root);
    }
    ASSERT_TRUE(q->Push(path, core::Context::Background()));
  }
  void Mount() {
    std::lock_guard lock(mu_);
    ++mounts_;
    cv_.notify_all();
  }
  // Moves the clock to the next timer once one besides the ticker is set.
  std::chrono::nanoseconds NextTimer() {
    EXPECT_TRUE(clock_->WaitPending(2));
    return clock_->AdvanceToNext();
  }

  testutil::TempDir tmp_;
  std::string root_;
  std::shared_ptr<FakeLibraries> libs_ = std::make_shared<FakeLibraries>();
  std::shared_ptr<engine::FakeClock> clock_ = std::make_shared<engine::FakeClock>();
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> started_;
  std::map<std::string, std::shared_ptr<collect::PathQueue>> queues_;
  int mounts_ = 0;
  int rooted_ = 0;  // choices of roots made
  std::set<std::string> refuse_;  // roots whose watch fails at the limit
  std::vector<std::string> logs_;
  std::unique_ptr<Service> svc_;
};

TEST_F(ServiceTest, WithoutLinkedItemsOnlyTheVolumesFolderIsWatched) {
  Start();
  EXPECT_EQ(started_, std::vector<std::string>{"/vol"});
  EXPECT_TRUE(svc_->Watched().empty());
}

TEST_F(ServiceTest, LinkedFoldersAreWatchedThroughTheirMergedRoots) {
  Folders({"pics/a", "pics/b", "docs"});
  libs_->items = {Linked("1", P("pics/a/1.jpg")), Linked("2", P("pics/b/2.jpg")),
                  Linked("3", P("docs/3.pdf")), Linked("4", P("gone/4.jpg"))};
  Start();
  EXPECT_EQ(svc_->Watched(), (Ids{P("docs"), P("pics")}));
  EXPECT_EQ(started_, (Ids{"/vol", "/docs (tree)", "/pics (tree)"}));
}

TEST_F(ServiceTest, LibrariesOpenedOrClosedArePickedUpWhenWoken) {
  Folders({"pics"});
  libs_->items = {Linked("1", P("pics/1.jpg"))};
  Start();
  {
    std::lock_guard lock(libs_->mu);
    libs_->open = false;
  }
  svc_->LibraryChanged();
  ASSERT_TRUE(libs_->WaitFor([&] { return libs_->opened == 2; }));
  {
    std::lock_guard lock(libs_->mu);
    libs_->open = true;
  }
  svc_->LibraryChanged();
  // A fresh watcher: its own first sweep and choice of roots.
  ASSERT_TRUE(libs_->WaitFor([&] { return libs_->linked == 2; }));
  std::unique_lock lock(mu_);
  ASSERT_TRUE(cv_.wait_for(lock, seconds(10), [&] { return rooted_ == 2; }));
  lock.unlock();
  EXPECT_TRUE(libs_->WaitFor([&] { return libs_->opened == 3; }));
  EXPECT_EQ(svc_->Watched(), Ids{P("pics")});
}

TEST_F(ServiceTest, AReloadSignalOneSecondAfterAReloadWaitsFourSeconds) {
  libs_->items = {Linked("a", P("pics/a.jpg"))};
  Start();
  svc_->ItemsChanged(ID(), Ids{"a"});
  EXPECT_EQ(NextTimer(), seconds(2));  // twice the quiet time
  ASSERT_TRUE(libs_->WaitFor([&] { return libs_->linked_in == 1; }));
  clock_->Advance(seconds(1));
  svc_->ItemsChanged(ID(), Ids{"a"});
  EXPECT_EQ(NextTimer(), seconds(4));  // five seconds after the last reload
  ASSERT_TRUE(libs_->WaitFor([&] { return libs_->linked_in == 2; }));
  EXPECT_EQ(libs_->linked, 1);  // the first sweep only
}

TEST_F(ServiceTest, AllItemsOrTooManyChangedIdsReloadEveryLinkedItem) {
  auto many = [](int n, const std::string& prefix) {
    Ids ids;
    for (int i = 0; i < n; ++i) ids.push_back(prefix + std::to_string(i));
    return ids;
  };
  struct Case {
    std::string name;
    std::vector<std::optional<Ids>> calls;
    bool all;
  } cases[] = {
      {"no ids: all items", {std::nullopt}, true},
      {"5001 ids at once", {many(5001, "x")}, true},
      {"3000 held and 2001 more", {many(3000, "x"), many(2001, "y")}, true},
      {"3000 held and 2000 more", {many(3000, "x"), many(2000, "y")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libs_->linked = libs_->linked_in = 0;
    Start();
    for (const auto& ids : c.calls) svc_->ItemsChanged("", ids);
    NextTimer();
    ASSERT_TRUE(libs_->WaitFor([&] { return libs_->linked + libs_->linked_in == 2; }));
    EXPECT_EQ(libs_->linked, c.all ? 2 : 1);
    svc_->Close();
  }
}

TEST_F(ServiceTest, AVolumesHintOrAMountRechecksEveryMissingItem) {
  Folders({"pics", "vol/Disk"});
  libs_->items = {Linked("here", P("pics/1.jpg")), Linked("lost", P("gone/2.jpg"), true),
                  Linked("lost2", P("pics/3.jpg"), true),
                  Linked("disk", P("vol/Disk/4.jpg"))};
  Start();
  for (auto poke : {std::function<void()>([&] { Hint(P("vol"), P("vol/Disk")); }),
                    std::function<void()>([&] { Mount(); })}) {
    {
      std::lock_guard lock(libs_->mu);
      libs_->checked.clear();
    }
    poke();
    EXPECT_EQ(NextTimer(), seconds(1));
    ASSERT_TRUE(libs_->WaitFor([&] { return libs_->checked.size() >= 3; }));
    EXPECT_EQ(libs_->Checked(), (Ids{"disk", "lost", "lost2"}));
  }
}

TEST_F(ServiceTest, ARootBeyondTheWatchLimitIsLoggedAndLeftToThePeriodicCheck) {
  Folders({"pics/a", "docs"});
  refuse_.insert(P("pics/a"));
  libs_->items = {Linked("1", P("pics/a/1.jpg")), Linked("2", P("docs/2.pdf")),
                  Linked("3", P("gone/3.jpg"))};  // its folder is not there: no log
  Start();
  EXPECT_EQ(svc_->Watched(), Ids{P("docs")});
  {
    std::lock_guard lock(mu_);
    ASSERT_EQ(logs_.size(), 1u);
    EXPECT_TRUE(logs_[0].starts_with("linkwatch: watching " + P("pics/a") + ": fswatch: "))
        << logs_[0];
  }
  EXPECT_EQ(clock_->AdvanceToNext(), std::chrono::minutes(10));
  ASSERT_TRUE(libs_->WaitFor([&] { return libs_->linked == 2; }));
}

}  // namespace
}  // namespace lumbra::linkwatch
