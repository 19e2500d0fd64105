// The watcher over real files: a real library's linked items, the default
// watch function over inotify, and a clock the test moves once the watch has
// seen a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "collect/watch.h"
#include "engine/clock.h"
#include "jobs/tasks.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/model/meta.h"
#include "linkwatch/linkwatch.h"
#include "testutil/testutil.h"

namespace lumbra::linkwatch {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Report = std::pair<std::string, library::LinkState>;  // file name, state

// The one library of the test, its checks counted by file name.
class OneLibrary : public Libraries {
 public:
  explicit OneLibrary(library::LibraryPtr lib) : lib_(std::move(lib)) {}
  std::vector<library::LibraryPtr> Opened() override { return {lib_}; }
  core::Result<library::LinkCheck> Check(library::Library& lib, const core::Context& ctx,
                                         core::Time moment,
                                         const library::Item& item) override {
    {
      std::lock_guard lock(mu);
      ++checks[fs::path(item.AbsPath).filename().string()];
    }
    return Libraries::Check(lib, ctx, moment, item);
  }
  int Checks(const std::string& name) {
    std::lock_guard lock(mu);
    return checks[name];
  }

 private:
  library::LibraryPtr lib_;
  std::mutex mu;
  std::map<std::string, int> checks;
};

class InotifyTest : public ::testing::Test {
 protected:
  InotifyTest() : root_(fs::canonical(tmp_.Dir()).string()) {
    fs::create_directories(P("vol"));
    auto made = library::Create(core::Context::Background(), P("Lib.lumbralib"), "Lib", {});
    EXPECT_TRUE(made) << made.error().Message();
    lib_ = *made;
    libs_ = std::make_shared<OneLibrary>(lib_);
  }
  ~InotifyTest() override {
    if (svc_) svc_->Close();
    cancel_();
    pool_.Wait();
    (void)lib_->Close();
  }
  std::string P(const std::string& rel) const { return root_ + "/" + rel; }

  void Link(const std::string& rel, const std::string& data) {
    fs::create_directories(fs::path(P(rel)).parent_path());
    testutil::WriteFile(P(rel), data);
    library::IngestOptions o;
    o.Storage = std::string(library::kLinked);
    o.AllowDuplicate = true;
    auto in = library::Ingest(*lib_, core::Context::Background(), P(rel), o);
    ASSERT_TRUE(in) << in.error().Message();
  }

  void Start() {
    Options o;
    o.Libraries = libs_;
    o.Clock = clock_;
    o.Volumes = P("vol");
    o.Watch = collect::DefaultWatch({.Pool = &pool_});
    o.MountChanged = [](const core::Context& ctx) {
      ctx.Wait();
      return false;
    };
    o.Checked = [this](const std::string&, const library::Item& it, library::LinkState s) {
      std::lock_guard lock(mu_);
      reports_.emplace_back(fs::path(it.AbsPath).filename().string(), s);
      cv_.notify_all();
    };
    o.Rooted = [this](const std::string&, const std::vector<std::string>& roots) {
      std::lock_guard lock(mu_);
      roots_ = roots;
      cv_.notify_all();
    };
    svc_ = std::make_unique<Service>(std::move(o));
    svc_->Start(ctx_);
  }

  // Moves the clock over every quiet time the watcher starts after the
  // changes it sees, until pred holds (under the lock); at most 10 s.
  template <typename Pred>
  bool Until(Pred pred) {
    auto end = std::chrono::steady_clock::now() + seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (clock_->WaitPending(2, milliseconds(20))) clock_->AdvanceToNext();
      std::unique_lock lock(mu_);
      if (cv_.wait_for(lock, milliseconds(20), pred)) return true;
    }
    return false;
  }
  int Reported(const Report& r) {
    return static_cast<int>(std::count(reports_.begin(), reports_.end(), r));
  }
  bool Has(const Report& r) { return Reported(r) > 0; }

  testutil::TempDir tmp_;
  std::string root_;
  library::LibraryPtr lib_;
  std::shared_ptr<OneLibrary> libs_;
  std::shared_ptr<engine::FakeClock> clock_ = std::make_shared<engine::FakeClock>();
  jobs::Tasks pool_;
  core::Context ctx_ = core::Context::Background();
  std::function<void()> cancel_ = [] {};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Report> reports_;
  std::vector<std::string> roots_;
  std::unique_ptr<Service> svc_;
};

TEST_F(InotifyTest, AnEditedDeletedAndReturnedFileIsReportedEachTimeOnce) {
  Link("pics/a/photo.txt", "the photo");
  Link("pics/a/keep.txt", "stays");
  Start();
  ASSERT_TRUE(Until([&] { return roots_ == std::vector<std::string>{P("pics/a")}; }));

  testutil::WriteFile(P("pics/a/photo.txt"), "the photo, edited");
  ASSERT_TRUE(Until([&] { return Has({"photo.txt", library::LinkChanged}); }));

  fs::remove(P("pics/a/photo.txt"));
  ASSERT_TRUE(Until([&] { return Has({"photo.txt", library::LinkMissing}); }));

  // Another change in the folder checks the missing file again, quietly.
  int before = libs_->Checks("photo.txt");
  testutil::WriteFile(P("pics/a/keep.txt"), "stays, changed");
  ASSERT_TRUE(Until([&] {
    return Has({"keep.txt", library::LinkChanged}) && libs_->Checks("photo.txt") > before;
  }));

  testutil::WriteFile(P("pics/a/photo.txt"), "the photo, edited");
  ASSERT_TRUE(Until([&] { return Has({"photo.txt", library::LinkBack}); }));
  std::lock_guard lock(mu_);
  EXPECT_EQ(Reported({"photo.txt", library::LinkMissing}), 1);
  EXPECT_EQ(Reported({"photo.txt", library::LinkChanged}), 1);
  EXPECT_EQ(Reported({"photo.txt", library::LinkBack}), 1);
}

TEST_F(InotifyTest, ARemovedFolderTurnsItsItemsMissingAndTheRootsAreChosenAgain) {
  Link("docs/note.txt", "a note");
  Link("docs/more.txt", "another note");
  Link("pics/a/photo.txt", "the photo");
  Start();
  ASSERT_TRUE(Until([&] { return roots_ == std::vector<std::string>{P("docs"), P("pics/a")}; }));

  fs::remove_all(P("docs"));
  ASSERT_TRUE(Until([&] {
    return Has({"note.txt", library::LinkMissing}) && Has({"more.txt", library::LinkMissing}) &&
           roots_ == std::vector<std::string>{P("pics/a")};
  }));
  EXPECT_EQ(svc_->Watched(), std::vector<std::string>{P("pics/a")});
}

TEST_F(InotifyTest, AFileRenamedInItsFolderIsFollowed) {
  Link("pics/a/photo.txt", "the photo");
  Link("pics/a/keep.txt", "stays");
  Start();
  ASSERT_TRUE(Until([&] { return !roots_.empty(); }));
  fs::rename(P("pics/a/photo.txt"), P("pics/a/renamed.txt"));
  ASSERT_TRUE(Until([&] { return Has({"renamed.txt", library::LinkMoved}); }));
}

}  // namespace
}  // namespace lumbra::linkwatch
