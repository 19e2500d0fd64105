#include "library/catalogue/probe.h"

#include <gtest/gtest.h>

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

const core::Context kCtx = core::Context::Background();
const core::Time kNow = core::FromUnixMilli(1714557600000);

// A library with fake sidecar writers and a recorded bus.
struct Fixture : libtest::FakeLibrary {
  Fixture() : FakeLibrary("Probe", [] { return kNow; }) {}

  // An item row: its date added, size, metadata and whether it is in the
  // Trash.
  void addItem(const std::string& id, int64_t added, int64_t width,
               int64_t height, const std::string& meta, bool trashed = false) {
    auto r = internal::Writer(*lib).Exec(
        kCtx,
        "INSERT INTO items (id, kind, name, storage, rel_path, added_at, "
        "updated_at, "
        "width, height, meta, deleted_at) "
        "VALUES (?, 'video', 'x', 'managed', 'x', ?, 5, ?, ?, ?, ?)",
        {id, added, width, height, meta,
         trashed ? sqlitedb::Value(int64_t{9}) : sqlitedb::Value()});
    ASSERT_TRUE(r) << r.error().Message();
  }

  struct Row {
    int64_t width, height, pages, updated;
    double duration;
    std::string meta;
  };
  Row row(const std::string& id) {
    auto rows = internal::Writer(*lib).Query(
        kCtx,
        "SELECT width, height, pages, updated_at, duration, meta FROM items "
        "WHERE id = ?",
        {id});
    EXPECT_TRUE(rows && rows->rows.size() == 1);
    if (!rows || rows->rows.empty()) return {};
    const auto& r = rows->rows[0];
    return {sqlitedb::AsInt(r[0]),   sqlitedb::AsInt(r[1]),
            sqlitedb::AsInt(r[2]),   sqlitedb::AsInt(r[3]),
            sqlitedb::AsFloat(r[4]), sqlitedb::AsString(r[5])};
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(sidecars->mu);
    auto out = sidecars->calls;
    sidecars->calls.clear();
    return out;
  }
};

const char kA[] = "01HX0000000000000000000AAA";

TEST(SetProbeTest, StoresWhatWasFound) {
  struct Case {
    std::string name;
    Media media;
    int64_t width, height;
  };
  const std::vector<Case> cases = {
      // A sound has no size: the item keeps the one it had.
      {"sound",
       {.Width = 0, .Height = 0, .Duration = 12.5, .Pages = 0},
       640,
       480},
      {"picture",
       {.Width = 800, .Height = 600, .Duration = 0, .Pages = 0},
       800,
       600},
      {"document",
       {.Width = -1, .Height = 900, .Duration = 0, .Pages = 7},
       640,
       900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    ASSERT_TRUE(f.lib);
    libtest::ContentLog events(&f.bus);
    f.addItem(kA, 1000, 640, 480, "");
    auto r = SetProbe(*f.lib, kCtx, kA, c.media, R"({"v":1})");
    ASSERT_TRUE(r) << r.error().Message();
    auto row = f.row(kA);
    EXPECT_EQ(row.width, c.width);
    EXPECT_EQ(row.height, c.height);
    EXPECT_EQ(row.duration, c.media.Duration);
    EXPECT_EQ(row.pages, c.media.Pages);
    EXPECT_EQ(row.meta, R"({"v":1})");
    EXPECT_EQ(row.updated, 5);  // derived facts leave updated_at alone
    EXPECT_EQ(f.calls(), std::vector<std::string>{std::string("item ") + kA});
    ASSERT_EQ(events.Events().size(), 1u);
    EXPECT_EQ(events.Events()[0].What, "items");
    EXPECT_EQ(events.Events()[0].IDs, std::vector<std::string>{kA});
  }
}

TEST(SetProbeTest, Refusals) {
  Fixture f;
  ASSERT_TRUE(f.lib);
  libtest::ContentLog events(&f.bus);
  f.addItem(kA, 1000, 640, 480, "old");

  auto empty = SetProbe(*f.lib, kCtx, kA, {.Width = 1, .Height = 1}, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(),
            std::string("item ") + kA +
                ": empty probe: " + core::ErrInvalidRequest.Message());
  EXPECT_TRUE(core::Is(empty.error(), core::ErrInvalidRequest));
  EXPECT_EQ(f.row(kA).meta, "old");
  EXPECT_EQ(f.row(kA).width, 640);

  auto unknown = SetProbe(*f.lib, kCtx, "01HXUNKNOWN", {}, "{}");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(core::Is(unknown.error(), core::ErrNotFound));
  EXPECT_NE(unknown.error().Message().find("item 01HXUNKNOWN"),
            std::string::npos)
      << unknown.error().Message();

  EXPECT_TRUE(f.calls().empty());
  EXPECT_TRUE(events.Events().empty());
}

TEST(ItemMetaTest, ReadAndRewrite) {
  Fixture f;
  ASSERT_TRUE(f.lib);
  f.addItem(kA, 1000, 0, 0, "");

  // Not probed: no bytes and no error.
  auto none = ItemMeta(*f.lib, kCtx, kA);
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, "");

  auto unknown = ItemMeta(*f.lib, kCtx, "01HXUNKNOWN");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().Message(),
            "item 01HXUNKNOWN: " + core::ErrNotFound.Message());

  // The preview service's rewrite: stored, no sidecar, no event.
  libtest::ContentLog events(&f.bus);
  f.calls();
  ASSERT_TRUE(SetItemMeta(*f.lib, kCtx, kA, R"({"unplayable":true})"));
  auto meta = ItemMeta(*f.lib, kCtx, kA);
  ASSERT_TRUE(meta) << meta.error().Message();
  EXPECT_EQ(*meta, R"({"unplayable":true})");
  EXPECT_TRUE(f.calls().empty());
  EXPECT_TRUE(events.Events().empty());

  // The metadata is text: a probed item is no longer pending.
  auto pending = PendingProbes(*f.lib, kCtx, 0);
  ASSERT_TRUE(pending) << pending.error().Message();
  EXPECT_TRUE(pending->empty());
}

TEST(PendingProbesTest, LatestAddedFirstOutOfTheTrash) {
  Fixture f;
  ASSERT_TRUE(f.lib);
  const std::string a = "01HX0000000000000000000AAA";
  const std::string b = "01HX0000000000000000000BBB";
  const std::string c = "01HX0000000000000000000CCC";
  const std::string d = "01HX0000000000000000000DDD";
  const std::string e = "01HX0000000000000000000EEE";
  f.addItem(a, 1000, 0, 0, "");
  f.addItem(b, 3000, 0, 0, "");
  f.addItem(c, 2000, 0, 0, R"({"v":1})");  // probed
  f.addItem(d, 4000, 0, 0, "", true);      // in the Trash
  f.addItem(e, 3000, 0, 0, "");            // added with b, a later row

  auto ids = [&](int64_t limit) {
    std::vector<std::string> out;
    auto items = PendingProbes(*f.lib, kCtx, limit);
    EXPECT_TRUE(items) << items.error().Message();
    if (items) {
      for (const auto& item : *items) out.push_back(item.ID);
    }
    return out;
  };
  EXPECT_EQ(ids(0), (std::vector<std::string>{e, b, a}));
  EXPECT_EQ(ids(-1), (std::vector<std::string>{e, b, a}));
  EXPECT_EQ(ids(2), (std::vector<std::string>{e, b}));

  ASSERT_TRUE(SetProbe(*f.lib, kCtx, b, {}, R"({"v":1})"));
  EXPECT_EQ(ids(0), (std::vector<std::string>{e, a}));
}

}  // namespace
}  // namespace lumbra::library
