// For the tests of the preview service: a library, a scheduler that only
// records, a response writer in memory and a fixture binding them.
#ifndef LUMBRA_PREVIEW_TEST_UTIL_H_
#define LUMBRA_PREVIEW_TEST_UTIL_H_

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/strings.h"
#include "ffmpeg/test_util.h"
#include "jobs/null_scheduler_test.h"
#include "media/plan.h"
#include "preview/service.h"
#include "testutil/testutil.h"

namespace lumbra::preview::testing {

class FakeLibrary : public Library {
 public:
  explicit FakeLibrary(std::string id, std::string dir)
      : id_(std::move(id)), dir_(std::move(dir)) {}
  std::string ID() const override { return id_; }
  std::string FilePath(const library::Item& item) const override {
    return dir_ + "/" + item.FileName;
  }
  core::Result<library::Item> Item(const core::Context&,
                                   std::string_view id) const override {
    std::lock_guard lock(mu_);
    auto it = items_.find(std::string(id));
    if (it == items_.end()) return core::Fail(core::Wrap(core::ErrNotFound, "item"));
    return it->second;
  }
  core::Result<void> SetItemMeta(const core::Context&, std::string_view id,
                                 std::string_view record) override {
    std::lock_guard lock(mu_);
    stored_[std::string(id)] = std::string(record);
    return {};
  }
  void Add(const library::Item& item, media::Meta meta, bool fresh = true) {
    std::lock_guard lock(mu_);
    items_[item.ID] = item;
    metas_[item.ID] = {std::move(meta), fresh};
  }
  core::Result<media::StoredMeta> Meta(const library::Item& item) const {
    std::lock_guard lock(mu_);
    auto it = metas_.find(item.ID);
    if (it == metas_.end()) return media::StoredMeta{};
    return it->second;
  }
  std::map<std::string, std::string> Stored() const {
    std::lock_guard lock(mu_);
    return stored_;
  }

 private:
  std::string id_;
  std::string dir_;
  mutable std::mutex mu_;
  std::map<std::string, library::Item> items_;
  std::map<std::string, media::StoredMeta> metas_;
  std::map<std::string, std::string> stored_;
};

class FakeLibraries : public Libraries {
 public:
  explicit FakeLibraries(LibraryPtr lib) : lib_(std::move(lib)) {}
  LibraryPtr Holding(const core::Context&, std::string_view) const override {
    return lib_;
  }
  LibraryPtr Current() const override { return lib_; }
  LibraryPtr ByID(std::string_view id) const override {
    return lib_ && lib_->ID() == id ? lib_ : nullptr;
  }
  LibraryPtr HoldingPath(std::string_view) const override { return lib_; }

 private:
  LibraryPtr lib_;
};

// Records the specs it is given; Submit can be held until Let.
class FakeScheduler : public jobs::jobtest::NullScheduler {
 public:
  core::Result<void> Cancel(const core::Context&, std::string_view id) override {
    std::lock_guard lock(mu_);
    cancelled_.push_back(std::string(id));
    return {};
  }
  core::Result<std::string> Submit(const core::Context&,
                                   const jobs::Spec& spec) override {
    std::unique_lock lock(mu_);
    specs_.push_back(spec);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !hold_; });
    return "job" + std::to_string(specs_.size());
  }

  void Hold() {
    std::lock_guard lock(mu_);
    hold_ = true;
  }
  void Let() {
    std::lock_guard lock(mu_);
    hold_ = false;
    cv_.notify_all();
  }
  // Waits until n specs were submitted.
  void AwaitSubmits(size_t n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return specs_.size() >= n; });
  }
  std::vector<jobs::Spec> Specs() const {
    std::lock_guard lock(mu_);
    return specs_;
  }
  std::vector<std::string> Cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  std::vector<jobs::Spec> specs_;
  std::vector<std::string> cancelled_;
};

// A response kept in memory.
struct MemWriter : ResponseWriter {
  std::map<std::string, std::string> headers;
  int status = 0;
  std::string body;
  std::function<void(std::string_view)> on_write;
  bool stop_after_write = false;  // the client goes away after one write

  void SetHeader(std::string_view name, std::string_view value) override {
    headers[std::string(name)] = std::string(value);
  }
  void WriteHeader(int s) override { status = s; }
  core::Result<void> Write(std::string_view data) override {
    if (status == 0) status = 200;
    body.append(data);
    if (on_write) on_write(data);
    if (stop_after_write) return core::Fail("client gone");
    return {};
  }
  bool Flush() override { return true; }
  std::string Header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? "" : it->second;
  }
};

// The path of a URL of the scheme.
inline std::string URLPath(std::string_view url) {
  constexpr std::string_view kHost = "lumbramedia://localhost";
  if (url.starts_with(kHost)) url.remove_prefix(kHost.size());
  return std::string(url);
}

// A service over one library "lib1" whose items live in dir()/files.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = dir_.Path() + "/files";
    cache_ = dir_.Path() + "/cache";
    std::filesystem::create_directories(files_);
    lib_ = std::make_shared<FakeLibrary>("lib1", files_);
    sched_ = std::make_shared<FakeScheduler>();
    auto tool = std::make_shared<ffmpeg::Tool>(ffmpeg::testing::SystemTool());
    tool->encoders = {"libx264", "aac", "mpeg4", "mjpeg"};
    tool_ = tool;
    cfg_.CacheDir = cache_;
    cfg_.Libs = std::make_shared<FakeLibraries>(lib_);
    cfg_.Tool = [this](const core::Context&)
        -> core::Result<std::shared_ptr<const ffmpeg::Tool>> { return tool_; };
    cfg_.Meta = [this](const core::Context&, const Library&,
                       const library::Item& item) { return lib_->Meta(item); };
    cfg_.Sched = sched_;
    cfg_.Now = [this] {
      std::lock_guard lock(clock_mu_);
      return now_;
    };
    cfg_.Log = [this](const std::string& line) {
      std::lock_guard lock(clock_mu_);
      log_.push_back(line);
    };
  }

  Service& Svc() {
    if (!svc_) svc_ = std::make_unique<Service>(cfg_);
    return *svc_;
  }
  void Advance(std::chrono::seconds d) {
    std::lock_guard lock(clock_mu_);
    now_ += d;
  }

  // An item of the file name with a record whose streams give its plan.
  library::Item AddItem(const std::string& id, const std::string& name,
                        const std::string& kind, const std::string& video,
                        const std::string& audio, double duration = 1) {
    library::Item item;
    item.ID = id;
    item.Kind = kind;
    item.FileName = name;
    item.Ext = name.substr(name.rfind('.') + 1);
    item.Duration = duration;
    media::Meta meta;
    if (item.Ext == "mp4" || item.Ext == "mov" || item.Ext == "m4a") {
      meta.Container = "mov,mp4,m4a,3gp,3g2,mj2";
    } else if (item.Ext == "mkv" || item.Ext == "webm") {
      meta.Container = "matroska,webm";
    } else {
      meta.Container = item.Ext;
    }
    if (!video.empty()) meta.Video = media::Video{.Codec = video, .Width = 320, .Height = 240};
    if (!audio.empty()) meta.Audio = media::Audio{.Codec = audio};
    meta.Preview = media::PlanFor(item.Ext, false, meta);
    lib_->Add(item, meta);
    return item;
  }
  std::string File(const std::string& name) const { return files_ + "/" + name; }

  // Runs the i-th job submitted to the test scheduler.
  core::Result<std::string> RunJob(size_t i, const core::Context& ctx =
                                                  core::Context::Background()) {
    jobs::Job job;
    static_cast<jobs::Spec&>(job) = sched_->Specs().at(i);
    job.ID = "job" + std::to_string(i + 1);
    return Svc().ProxyExecutor()->Run(ctx, job, nullptr, nullptr);
  }

  testutil::TempDir dir_;
  std::string files_;
  std::string cache_;
  std::shared_ptr<FakeLibrary> lib_;
  std::shared_ptr<FakeScheduler> sched_;
  std::shared_ptr<const ffmpeg::Tool> tool_;
  Config cfg_;
  std::mutex clock_mu_;
  core::Time now_ = std::chrono::system_clock::now();
  std::vector<std::string> log_;
  std::unique_ptr<Service> svc_;
};

}  // namespace lumbra::preview::testing

#endif  // LUMBRA_PREVIEW_TEST_UTIL_H_
