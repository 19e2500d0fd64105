#include "library/catalogue/dates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bus.h"
#include "library/library.h"
#include "library/library_internal.h"
#include "library/testing_test.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"
#include "testutil/testutil.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

const core::Context kCtx = core::Context::Background();
// The library clock: 2024-05-01T10:00:00Z.
const core::Time kNow = core::FromUnixMilli(1714557600000);

const char kA[] = "01HX0000000000000000000AAA";
const char kB[] = "01HX0000000000000000000BBB";

// Error texts show times in the local zone: UTC while a test runs.
class UTC {
 public:
  UTC() : tz_("TZ", "UTC") { ::tzset(); }
  ~UTC() { ::tzset(); }

 private:
  testutil::ScopedEnv tz_;
};

core::Time at(int64_t unix_seconds) {
  return core::Time(seconds(unix_seconds));
}

// A library with a fixed clock, fake sidecar writers and a recorded bus.
struct Fixture : libtest::FakeLibrary {
  Fixture() : FakeLibrary("Dates", [] { return kNow; }) {}

  void addItem(const std::string& id, core::Time added) {
    auto r = internal::Writer(*lib).Exec(
        kCtx,
        "INSERT INTO items (id, kind, name, storage, added_at, updated_at) "
        "VALUES (?, 'image', 'x', 'managed', ?, ?)",
        {id, core::UnixMilli(added), int64_t{5}});
    ASSERT_TRUE(r) << r.error().Message();
  }

  struct Dates {
    int64_t added = 0;
    std::optional<int64_t> original;
    int64_t updated = 0;
  };
  Dates dates(const std::string& id) {
    auto rows = internal::Writer(*lib).Query(
        kCtx,
        "SELECT added_at, original_added_at, updated_at FROM items "
        "WHERE id = ?",
        {id});
    EXPECT_TRUE(rows && rows->rows.size() == 1);
    if (!rows || rows->rows.empty()) return {};
    const auto& row = rows->rows[0];
    Dates d;
    d.added = sqlitedb::AsInt(row[0]);
    if (!row[1].IsNull()) d.original = sqlitedb::AsInt(row[1]);
    d.updated = sqlitedb::AsInt(row[2]);
    return d;
  }

  // The item sidecars built since the last call.
  std::vector<std::string> itemCalls() {
    std::lock_guard lock(sidecars->mu);
    std::vector<std::string> out;
    for (const auto& c : sidecars->calls) {
      if (c.starts_with("item ")) out.push_back(c.substr(5));
    }
    sidecars->calls.clear();
    return out;
  }
};

TEST(CheckAddedAtTest, Bounds) {
  UTC utc;
  Fixture f;
  ASSERT_TRUE(f.lib);
  const core::Time earliest = at(-5364662400);  // 1800-01-01T00:00:00Z
  struct Case {
    std::string name;
    core::Time t;
    std::string error;  // "" when accepted
  };
  const std::vector<Case> cases = {
      {"unset", core::Time{}, "date added 1970-01-01T00:00:00Z: too early: "},
      {"a second before 1800", earliest - seconds(1),
       "date added 1799-12-31T23:59:59Z: too early: "},
      {"a millisecond before 1800", earliest - milliseconds(1),
       "date added 1799-12-31T23:59:59Z: too early: "},
      {"1800 itself", earliest, ""},
      {"an old piece", at(946684800), ""},
      {"now", kNow, ""},
      {"a day ahead", kNow + hours(24), ""},
      {"past a day ahead", kNow + hours(24) + milliseconds(1),
       "date added 2024-05-02T10:00:00Z: in the future: "},
  };
  for (const auto& c : cases) {
    auto r = CheckAddedAt(*f.lib, c.t);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
      continue;
    }
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error + core::ErrInvalidRequest.Message())
        << c.name;
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest)) << c.name;
  }
}

TEST(SetAddedAtTest, KeepsTheFirstOriginal) {
  Fixture f;
  ASSERT_TRUE(f.lib);
  libtest::ContentLog events(&f.bus);
  const core::Time came_in = at(1700000000);
  f.addItem(kA, came_in);

  struct Step {
    core::Time set;
    int64_t added;
    std::optional<int64_t> original;
  };
  const int64_t first = core::UnixMilli(came_in);
  const std::vector<Step> steps = {
      {at(1500000000), 1500000000000, first},
      {at(1600000000), 1600000000000, first},  // later changes keep it
      {came_in, first, std::nullopt},          // back to the original
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    auto r = SetAddedAt(*f.lib, kCtx, {{kA, steps[i].set}});
    ASSERT_TRUE(r) << r.error().Message();
    auto d = f.dates(kA);
    EXPECT_EQ(d.added, steps[i].added);
    EXPECT_EQ(d.original, steps[i].original);
    EXPECT_EQ(d.updated, core::UnixMilli(kNow));
    EXPECT_EQ(f.itemCalls(), std::vector<std::string>{kA});
  }
  auto evs = events.Events();
  ASSERT_EQ(evs.size(), 3u);
  EXPECT_EQ(evs[0].What, "items");
  EXPECT_EQ(evs[0].IDs, std::vector<std::string>{kA});
}

TEST(SetAddedAtTest, RefusesBeforeAnyWrite) {
  UTC utc;
  Fixture f;
  ASSERT_TRUE(f.lib);
  libtest::ContentLog events(&f.bus);
  f.addItem(kA, at(1700000000));
  f.addItem(kB, at(1700000000));

  struct Case {
    std::string name;
    std::map<std::string, core::Time> dates;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a bad date among good ones",
       {{kA, at(1600000000)}, {kB, at(-5364662401)}},
       std::string("item ") + kB +
           ": date added 1799-12-31T23:59:59Z: too early: "},
      {"a bad id",
       {{kA, at(1600000000)}, {"../x", at(1600000000)}},
       "id \"../x\": "},
  };
  for (const auto& c : cases) {
    auto r = SetAddedAt(*f.lib, kCtx, c.dates);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().Message(), c.error + core::ErrInvalidRequest.Message())
        << c.name;
    EXPECT_TRUE(core::Is(r.error(), core::ErrInvalidRequest));
  }
  EXPECT_TRUE(SetAddedAt(*f.lib, kCtx, {}));

  // Nothing was written, rewritten or announced.
  EXPECT_EQ(f.dates(kA).added, 1700000000000);
  EXPECT_FALSE(f.dates(kA).original);
  EXPECT_TRUE(f.itemCalls().empty());
  EXPECT_TRUE(events.Events().empty());
}

TEST(RestoreAddedAtTest, PutsBackTheOriginal) {
  Fixture f;
  ASSERT_TRUE(f.lib);
  f.addItem(kA, at(1700000000));
  f.addItem(kB, at(1690000000));
  ASSERT_TRUE(SetAddedAt(*f.lib, kCtx, {{kA, at(1500000000)}}));
  f.itemCalls();

  libtest::ContentLog events(&f.bus);
  auto r = RestoreAddedAt(*f.lib, kCtx, {kA, kB});
  ASSERT_TRUE(r) << r.error().Message();
  auto a = f.dates(kA);
  EXPECT_EQ(a.added, 1700000000000);
  EXPECT_FALSE(a.original);
  // B was never changed: left as it is, its sidecar still rewritten.
  auto b = f.dates(kB);
  EXPECT_EQ(b.added, 1690000000000);
  EXPECT_FALSE(b.original);
  EXPECT_EQ(b.updated, 5);
  EXPECT_EQ(f.itemCalls(), (std::vector<std::string>{kA, kB}));
  ASSERT_EQ(events.Events().size(), 1u);
  EXPECT_EQ(events.Events()[0].IDs, (std::vector<std::string>{kA, kB}));

  // An invalid id fails the call before any write; no ids do nothing.
  ASSERT_TRUE(SetAddedAt(*f.lib, kCtx, {{kA, at(1500000000)}}));
  f.itemCalls();
  auto bad = RestoreAddedAt(*f.lib, kCtx, {kA, ""});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));
  EXPECT_EQ(f.dates(kA).added, 1500000000000);
  EXPECT_TRUE(RestoreAddedAt(*f.lib, kCtx, {}));
  EXPECT_TRUE(f.itemCalls().empty());
}

}  // namespace
}  // namespace lumbra::library
