// Helpers of this package's tests: temporary folders, file reads, a
// recording log sink, an event recorder and sidecar writers to drive the
// write funnel.
#ifndef LUMBRA_LIBRARY_TESTING_TEST_H_
#define LUMBRA_LIBRARY_TESTING_TEST_H_

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/paths.h"
#include "core/log.h"
#include "library/change.h"
#include "library/model/events.h"
#include "library/library.h"
#include "testutil/testutil.h"

namespace lumbra::library::libtest {

// testutil's folder for one test (canonical, so that paths compare with the
// library's), with Path(name) for the path of name inside it.
class TempDir : public testutil::TempDir {
 public:
  std::string Path(const std::string& name = "") const {
    return name.empty() ? testutil::TempDir::Path() : Join(name);
  }
};

// The whole content of a file ("" when it cannot be read).
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

using core::Exists;

inline ino_t Inode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Collects the lines of the general log while it lives.
class LogCapture {
 public:
  LogCapture() {
    core::SetLogSink([this](const core::LogEntry& e) {
      std::lock_guard lock(mu_);
      lines_.push_back(e.Message);
    });
  }
  ~LogCapture() { core::SetLogSink(nullptr); }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // How many lines contain text.
  int Count(const std::string& text) const {
    int n = 0;
    for (const auto& l : Lines()) n += l.find(text) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Records every ContentChanged published on a bus.
class ContentLog {
 public:
  explicit ContentLog(core::Bus* bus) {
    stop_ = core::On<ContentChanged>(bus, [this](const ContentChanged& ev) {
      std::lock_guard lock(mu_);
      events_.push_back(ev);
    });
  }
  ~ContentLog() { stop_(); }

  std::vector<ContentChanged> Events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<ContentChanged> events_;
  core::Unsubscribe stop_;
};

// Sidecar writers whose texts name what they were built from, and which
// record the order of the calls. Items in `gone` are no longer in the
// database; while `fail_items` is set every item build fails.
struct FakeSidecarState {
  std::mutex mu;
  std::vector<std::string> calls;  // "folders", "tags", "item <id>"
  std::set<std::string> gone;
  bool fail_items = false;
  int generation = 1;  // put into every text, to tell rewrites apart
  // What folders.json held when each item was built.
  std::map<std::string, std::string> folders_seen;
  std::string dir;  // the library folder
  // Called as each item's text is built.
  std::function<void(std::string_view id)> on_item;
};

class FakeSidecars : public Sidecars {
 public:
  explicit FakeSidecars(std::shared_ptr<FakeSidecarState> state)
      : state_(std::move(state)) {}

  core::Result<std::string> Folders(const core::Context&) override {
    std::lock_guard lock(state_->mu);
    state_->calls.push_back("folders");
    return Text("folders");
  }
  core::Result<std::string> Tags(const core::Context&) override {
    std::lock_guard lock(state_->mu);
    state_->calls.push_back("tags");
    return Text("tags");
  }
  core::Result<std::optional<std::string>> Item(const core::Context&,
                                                std::string_view id) override {
    std::lock_guard lock(state_->mu);
    std::string key(id);
    state_->calls.push_back("item " + key);
    state_->folders_seen[key] = ReadAll(state_->dir + "/folders.json");
    if (state_->on_item) state_->on_item(key);
    if (state_->gone.contains(key)) return std::optional<std::string>();
    if (state_->fail_items) {
      return core::Fail(core::Error("the database is unwell"));
    }
    return std::optional<std::string>(Text("item " + key));
  }

  // The text written for what, at the current generation.
  std::string Text(const std::string& what) const {
    return "{\"what\": \"" + what +
           "\", \"generation\": " + std::to_string(state_->generation) + "}\n";
  }

 private:
  std::shared_ptr<FakeSidecarState> state_;
};

// Options whose sidecar writers are FakeSidecars over state.
inline Options FakeOptions(core::Bus* bus,
                           std::shared_ptr<FakeSidecarState> state) {
  Options o;
  o.bus = bus;
  o.sidecars = [state](Library& lib) {
    state->dir = lib.Dir();
    return std::make_unique<FakeSidecars>(state);
  };
  return o;
}

// A library in a temporary folder with fake sidecar writers and a bus,
// closed at the end of the scope; `now` is its clock when given.
struct FakeLibrary {
  testutil::TempDir tmp;
  core::Bus bus;
  std::shared_ptr<FakeSidecarState> sidecars =
      std::make_shared<FakeSidecarState>();
  std::shared_ptr<Library> lib;

  explicit FakeLibrary(const std::string& name, Clock now = {}) {
    Options options = FakeOptions(&bus, sidecars);
    options.now = std::move(now);
    auto made = Create(core::Context::Background(),
                       tmp.Join(name + ".lumbralib"), name, options);
    EXPECT_TRUE(made) << made.error().Message();
    if (made) lib = *made;
  }
  ~FakeLibrary() {
    if (lib) (void)lib->Close();
  }
};

// The expected text of a fake sidecar at a generation.
inline std::string FakeText(const std::string& what, int generation) {
  return "{\"what\": \"" + what +
         "\", \"generation\": " + std::to_string(generation) + "}\n";
}

}  // namespace lumbra::library::libtest

#endif  // LUMBRA_LIBRARY_TESTING_TEST_H_
