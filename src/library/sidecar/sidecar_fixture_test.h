// A library made for one test in a temporary folder, with a clock the test
// sets, a local time zone of +08:00, the real sidecar builder and a record of
// the content events; and the rows of a fully filled item.
#ifndef LUMBRA_LIBRARY_SIDECAR_SIDECAR_FIXTURE_TEST_H_
#define LUMBRA_LIBRARY_SIDECAR_SIDECAR_FIXTURE_TEST_H_

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/context.h"
#include "core/timeutil.h"
#include "library/library_internal.h"
#include "library/model/events.h"
#include "library/model/item.h"
#include "library/model/item_row.h"
#include "library/model/item_row_internal.h"
#include "library/library.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/testutil.h"

namespace lumbra::library::fixture {

inline const core::Context kCtx = core::Context::Background();

// The local time zone set for one scope (and read again by the C library).
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    env_.emplace("TZ", tz);
    ::tzset();
  }
  ~LocalZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<testutil::ScopedEnv> env_;
};

inline core::Time ms(int64_t n) { return core::FromUnixMilli(n); }

// The clock of the fixture's library: 2024-05-01T10:31:00Z.
inline constexpr int64_t kNowMS = 1714559460000;

// The id of the full item, and a stack id.
inline constexpr char kFullID[] = "01HWXYZ0000000000000000001";
inline constexpr char kStackID[] = "01HWXYZ00000000000000STACK";

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Join("T.lumbralib");
    Options options;
    options.bus = &bus_;
    options.now = [this] { return now_; };
    if (!write_sidecars_) {
      options.sidecars = [](Library&) { return std::unique_ptr<Sidecars>(); };
    }
    auto lib = Create(kCtx, dir_, "T", options);
    ASSERT_TRUE(lib) << lib.error().Message();
    lib_ = *lib;
    events_ = std::make_unique<libtest::ContentLog>(&bus_);
  }

  void TearDown() override {
    events_.reset();
    if (lib_) (void)lib_->Close();
  }

  // Runs statements on the writer connection, failing the test on an error.
  void exec(const std::string& sql, const store::sqlitedb::Args& args = {}) {
    auto r = internal::Writer(*lib_).Exec(kCtx, sql, args);
    ASSERT_TRUE(r) << sql << ": " << r.error().Message();
  }

  // Inserts an item row.
  void insert(const Item& item) {
    auto st = insertItem(item);
    exec(st.sql, st.args);
  }

  // A plain managed picture with the given id.
  static Item plain(const std::string& id) {
    Item it;
    it.ID = id;
    it.Kind = "image";
    it.Ext = "png";
    it.MIME = "image/png";
    it.Name = "Item " + id;
    it.FileName = id + ".png";
    it.Storage = "managed";
    it.RelPath = id + ".png";
    it.Size = 10;
    it.AddedAt = ms(1714550000000);
    it.UpdatedAt = ms(1714550000000);
    return it;
  }

  std::string itemFile(const std::string& id) const {
    return dir_ + "/items/" + id + "/item.json";
  }

  // The content events published so far, and forgets them.
  std::vector<ContentChanged> takeEvents() {
    auto all = events_->Events();
    events_ = std::make_unique<libtest::ContentLog>(&bus_);
    return all;
  }

  // One integer of the first row of a query.
  int64_t queryInt(const std::string& sql,
                   const store::sqlitedb::Args& args = {}) {
    auto rows = internal::Writer(*lib_).Query(kCtx, sql, args);
    EXPECT_TRUE(rows) << sql;
    if (!rows || rows->rows.empty()) return -1;
    return store::sqlitedb::AsInt(rows->rows[0][0]);
  }

  // Whether the library writes its sidecars (the builder Open makes by
  // default); set before SetUp by a test that only counts rows.
  bool write_sidecars_ = true;
  LocalZone zone_{"CST-8"};
  testutil::TempDir tmp_;
  std::string dir_;
  core::Bus bus_;
  core::Time now_ = ms(kNowMS);
  std::shared_ptr<Library> lib_;
  std::unique_ptr<libtest::ContentLog> events_;
};

// An item with every field of item.json set.
inline Item fullItem() {
  Item it;
  it.ID = kFullID;
  it.Kind = "image";
  it.Ext = "png";
  it.MIME = "image/png";
  it.Name = "Harbour at dusk";
  it.FileName = "harbour.png";
  it.Storage = "managed";
  it.RelPath = "harbour.png";
  it.AbsPath = "/Users/ann/Pictures/harbour.png";
  it.Size = 2048576;
  it.Hash =
      "sha256:9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  it.Fingerprint = "2048576:1700000001500:0a1b2c3d";
  it.Width = 4032;
  it.Height = 3024;
  it.Duration = 1.5;
  it.Pages = 2;
  it.Rating = 4;
  it.Note = "Use <b>bold</b> & keep\u2028this";
  it.SourceURL = "https://example.com/a?b=1&c=2";
  it.SourceApp = "Safari";
  it.FileCTime = ms(1700000000000);
  it.FileMTime = ms(1700000001500);
  it.AddedAt = ms(1714559400123);
  it.UpdatedAt = ms(1714559460000);
  it.DeletedAt = ms(1714600000000);
  it.PinnedAt = ms(1714560000000);
  it.Cover = "cover.jpg";
  it.Live = "harbour.mov";
  it.LiveID = "5B1C-77A0";
  it.LiveDuration = 2.25;
  it.OriginalAddedAt = ms(1600000000000);
  it.ArchivedAt = ms(1714570000010);
  it.StackID = kStackID;
  it.StackPos = 3;
  return it;
}

}  // namespace lumbra::library::fixture

#endif  // LUMBRA_LIBRARY_SIDECAR_SIDECAR_FIXTURE_TEST_H_
