// The fixture of the manager's tests: a data folder in a temporary folder, a
// settings store in memory, a bus whose library events are recorded, a clock
// the test moves, and a manager over them.
#ifndef LUMBRA_LIBRARY_MANAGER_MANAGER_TESTING_TEST_H_
#define LUMBRA_LIBRARY_MANAGER_MANAGER_TESTING_TEST_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/paths.h"
#include "core/context.h"
#include "library/model/events.h"
#include "library/library.h"
#include "library/manager/manager.h"
#include "settings/memory_documents.h"
#include "settings/store.h"
#include "testutil/testutil.h"

namespace lumbra::library::libtest {

// Every wait of these tests is bounded by this.
inline constexpr auto kBound = std::chrono::seconds(20);

inline const core::Context kCtx = core::Context::Background();

// Keeps the library events published on a bus and lets a test wait for one.
class EventLog {
 public:
  explicit EventLog(core::Bus* bus) {
    offs_.push_back(core::On<Changed>(bus, [this](const Changed& ev) {
      add([&] { changed_.push_back(ev); });
    }));
    offs_.push_back(core::On<RecentRead>(bus, [this](const RecentRead&) {
      add([&] { ++recent_; });
    }));
    offs_.push_back(core::On<TrustChanged>(bus, [this](const TrustChanged& ev) {
      add([&] { trust_.push_back(ev); });
    }));
  }
  ~EventLog() {
    for (auto& off : offs_) off();
  }

  std::vector<Changed> Changes() const {
    std::lock_guard lock(mu_);
    return changed_;
  }
  std::vector<TrustChanged> Trusts() const {
    std::lock_guard lock(mu_);
    return trust_;
  }
  int Recent() const {
    std::lock_guard lock(mu_);
    return recent_;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    changed_.clear();
    trust_.clear();
  }
  // Waits (bounded) until at least n RecentRead events came.
  bool WaitRecent(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kBound, [&] { return recent_ >= n; });
  }

 private:
  void add(const std::function<void()>& fn) {
    {
      std::lock_guard lock(mu_);
      fn();
    }
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Changed> changed_;
  std::vector<TrustChanged> trust_;
  int recent_ = 0;
  std::vector<core::Unsubscribe> offs_;
};

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() : root_dir_(std::filesystem::canonical(tmp_.Dir()).string()) {
    auto opened = settings::Open(kCtx, &docs_, nullptr);
    EXPECT_FALSE(opened.error);
    settings_ = std::move(opened.store);
  }
  ~ManagerTest() override {
    if (root_ != nullptr) (void)root_->Close();
  }

  // The manager over this fixture, made on first use.
  ManagerPtr M() {
    if (root_ == nullptr) root_ = NewManager(Options());
    return root_;
  }
  virtual ManagerOptions Options() {
    ManagerOptions o;
    o.Root = root_dir_;
    o.Settings = settings_.get();
    o.Bus = &bus_;
    o.Reveal = reveal_;
    o.Now = [this] {
      std::lock_guard lock(clock_mu_);
      return now_;
    };
    return o;
  }
  void Advance(std::chrono::milliseconds d) {
    std::lock_guard lock(clock_mu_);
    now_ += d;
  }

  // A library folder named name.lumbralib made in `parent` (the root when
  // empty) and closed again; returns its folder.
  std::string MakeLibrary(const std::string& name,
                          const std::string& parent = "") {
    std::string dir = (parent.empty() ? root_dir_ : parent) + "/" + name +
                      ".lumbralib";
    auto lib = Create(kCtx, dir, name, {});
    EXPECT_TRUE(lib) << lib.error().Message();
    if (lib) {
      EXPECT_TRUE((*lib)->Close());
    }
    return dir;
  }

  // Whether another opening of the folder would find it locked: true while
  // some view of this process keeps it open.
  bool Locked(const std::string& dir) {
    auto lib = library::Open(kCtx, dir, {});
    if (!lib) return core::As<LockedError>(lib.error()) != nullptr;
    EXPECT_TRUE((*lib)->Close());
    return false;
  }

  settings::Settings S() const { return settings_->Get(); }

  // Puts recent entries into the settings, newest first.
  void SetRecent(const std::vector<settings::RecentLibrary>& recent) {
    ASSERT_TRUE(settings_->Update(kCtx, [&](settings::Settings& s) {
      s.Library.Recent = recent;
    }));
  }

  static bool Exists(const std::string& path) { return core::Exists(path); }

  testutil::TempDir tmp_;
  const std::string root_dir_;
  settings::MemoryDocuments docs_;
  std::unique_ptr<settings::Store> settings_;
  core::Bus bus_;
  EventLog events_{&bus_};
  std::mutex clock_mu_;
  core::Time now_ = core::FromUnixMilli(1'700'000'000'000);
  // The Reveal option of the manager made next; empty: none.
  std::function<core::Result<void>(const std::string&)> reveal_;
  ManagerPtr root_;
};

}  // namespace lumbra::library::libtest

#endif  // LUMBRA_LIBRARY_MANAGER_MANAGER_TESTING_TEST_H_
