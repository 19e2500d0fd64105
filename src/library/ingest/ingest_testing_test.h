// The fixture of the ingest tests: a fresh library in a temporary folder
// with the real sidecar writers, a bus whose content events are recorded, a
// clock the test moves, and helpers to read its rows.
#ifndef LUMBRA_LIBRARY_INGEST_INGEST_TESTING_TEST_H_
#define LUMBRA_LIBRARY_INGEST_INGEST_TESTING_TEST_H_

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "library/ingest/live_internal.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/testutil.h"

namespace lumbra::library::libtest {

inline const core::Context kIngestCtx = core::Context::Background();

// Eight bytes of a PNG signature and a little more: enough to be sniffed.
inline const std::string kPNG =
    std::string("\x89PNG\r\n\x1a\n", 8) + "not-really-pixels";

class IngestTest : public ::testing::Test {
 protected:
  IngestTest() {
    std::error_code ec;
    root_ = std::filesystem::canonical(tmp_.Dir(), ec).string();
    src_ = root_ + "/src";
    std::filesystem::create_directories(src_);
  }
  ~IngestTest() override {
    SetLiveReader(nullptr);
    if (lib_ != nullptr) (void)lib_->Close();
    off_();
  }

  // The library, made on first use with Opts().
  Library& L() {
    if (lib_ == nullptr) {
      auto made = Create(kIngestCtx, root_ + "/Test.lumbralib", "Test", Opts());
      EXPECT_TRUE(made) << made.error().Message();
      lib_ = *made;
    }
    return *lib_;
  }
  virtual Options Opts() {
    Options o;
    o.bus = &bus_;
    o.now = [this] { return core::FromUnixMilli(now_ms_.load()); };
    o.live_pair = [this] { return live_pair_; };
    return o;
  }
  void Advance(std::chrono::milliseconds d) { now_ms_ += d.count(); }

  // Writes a source file under src/ and returns its path.
  std::string Source(const std::string& name, const std::string& data) {
    std::string path = src_ + "/" + name;
    testutil::WriteFile(path, data);
    return path;
  }

  core::Result<IngestResult> In(const std::string& path,
                                const IngestOptions& o = {}) {
    return Ingest(L(), kIngestCtx, path, o);
  }
  IngestResult MustIn(const std::string& path, const IngestOptions& o = {}) {
    auto r = In(path, o);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : IngestResult{};
  }

  // The rows of a query on the writer connection.
  std::vector<std::vector<store::sqlitedb::Value>> Rows(
      const std::string& sql, const store::sqlitedb::Args& args = {}) {
    auto rows = internal::Writer(L()).Query(kIngestCtx, sql, args);
    EXPECT_TRUE(rows) << sql << ": " << rows.error().Message();
    return rows ? rows->rows : decltype(rows->rows){};
  }
  int64_t Count(const std::string& sql,
                const store::sqlitedb::Args& args = {}) {
    auto rows = Rows(sql, args);
    return rows.empty() ? -1 : store::sqlitedb::AsInt(rows[0][0]);
  }
  std::string Text(const std::string& sql,
                   const store::sqlitedb::Args& args = {}) {
    auto rows = Rows(sql, args);
    return rows.empty() ? "" : store::sqlitedb::AsString(rows[0][0]);
  }
  // The entries of the items folder.
  std::vector<std::string> ItemFolders() {
    std::vector<std::string> out;
    for (const auto& e :
         std::filesystem::directory_iterator(L().Dir() + "/items")) {
      out.push_back(e.path().filename().string());
    }
    return out;
  }
  // The content events published so far.
  std::vector<ContentChanged> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }

  testutil::TempDir tmp_;
  std::string root_;
  std::string src_;
  core::Bus bus_;
  std::atomic<int64_t> now_ms_{1'700'000'000'000};
  bool live_pair_ = false;
  std::shared_ptr<Library> lib_;

 private:
  std::mutex mu_;
  std::vector<ContentChanged> events_;
  core::Unsubscribe off_ =
      core::On<ContentChanged>(&bus_, [this](const ContentChanged& ev) {
        std::lock_guard lock(mu_);
        events_.push_back(ev);
      });
};

}  // namespace lumbra::library::libtest

#endif  // LUMBRA_LIBRARY_INGEST_INGEST_TESTING_TEST_H_
