#include "library/library_internal.h"
#include "library/trust_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "library/model/events.h"
#include "library/library.h"
#include "library/testing_test.h"
#include "settings/memory_documents.h"
#include "settings/store.h"
#include "store/sqlitedb/conn.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::TempDir;

const core::Context kCtx = core::Context::Background();

class TrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = settings::Open(kCtx, &docs_, nullptr);
    ASSERT_FALSE(opened.error);
    settings_ = std::move(opened.store);
  }

  // Options whose trust lookup reads these settings.
  Options options() {
    Options o;
    o.trust_of = [this](Library& lib) {
      return trustInSettings(*settings_, lib);
    };
    return o;
  }

  // A library whose items are those given: "managed", "linked", "live" (a
  // managed item with its motion file at an absolute path) or "version" (a
  // managed item with a linked version).
  std::string makeLibrary(const std::string& name,
                          const std::vector<std::string>& items) {
    std::string dir = tmp_.Path(name + ".lumbralib");
    auto lib = Create(kCtx, dir, name, {});
    EXPECT_TRUE(lib);
    int n = 0;
    for (const auto& kind : items) {
      std::string id = "ITEM" + std::to_string(++n);
      bool linked = kind == "linked";
      auto r = internal::Writer(**lib).Exec(
          kCtx,
          "INSERT INTO items (id, kind, name, storage, rel_path, abs_path, "
          "live, added_at, updated_at) VALUES (?, 'image', ?, ?, ?, ?, ?, 0, "
          "0)",
          {id, id, linked ? "linked" : "managed", linked ? "" : "a.jpg",
           linked ? "/photos/a.jpg" : "",
           kind == "live" ? "/photos/a.mov" : ""});
      EXPECT_TRUE(r) << r.error().Message();
      if (kind == "version") {
        r = internal::Writer(**lib).Exec(
            kCtx,
            "INSERT INTO versions (id, item_id, n, storage, abs_path, "
            "created_at) VALUES (?, ?, 1, 'linked', '/photos/b.jpg', 0)",
            {"V" + id, id});
        EXPECT_TRUE(r) << r.error().Message();
      }
    }
    EXPECT_TRUE((*lib)->Close());
    return dir;
  }

  Trust openedTrust(const std::string& dir) {
    auto lib = Open(kCtx, dir, options());
    EXPECT_TRUE(lib) << lib.error().Message();
    if (!lib) return -1;
    Trust t = (*lib)->Trust();
    EXPECT_TRUE((*lib)->Close());
    return t;
  }

  TempDir tmp_;
  settings::MemoryDocuments docs_;
  std::unique_ptr<settings::Store> settings_;
  core::Time now_ = core::Time(std::chrono::milliseconds(1714557600987));
};

TEST_F(TrustTest, LevelAtOpen) {
  struct Case {
    const char* what;
    std::vector<std::string> items;
    std::optional<bool> recorded;  // a decision for this id and folder
    Trust want;
  };
  const Case kCases[] = {
      {"no items", {}, std::nullopt, TrustGranted},
      {"managed items only",
       {"managed", "managed"},
       std::nullopt,
       TrustGranted},
      {"a linked item", {"managed", "linked"}, std::nullopt, TrustAsk},
      {"a motion file outside", {"live"}, std::nullopt, TrustAsk},
      {"a linked version", {"version"}, std::nullopt, TrustAsk},
      {"trusted", {"linked"}, true, TrustGranted},
      {"refused", {"linked"}, false, TrustRefused},
      {"refused, nothing outside", {"managed"}, false, TrustRefused},
  };
  int n = 0;
  for (const auto& c : kCases) {
    std::string dir = makeLibrary("L" + std::to_string(++n), c.items);
    if (c.recorded) {
      std::string id = (*ReadMeta(dir)).ID;
      ASSERT_TRUE(recordTrust(kCtx, *settings_, id, dir, *c.recorded, now_));
    }
    EXPECT_EQ(openedTrust(dir), c.want) << c.what;
  }
  // Without a record nothing was written.
  EXPECT_EQ(settings_->Get().Library.Trust.size(), 3u);
}

TEST_F(TrustTest, DecisionFollowsIdAndFolder) {
  std::string dir = makeLibrary("Linked", {"linked"});
  EXPECT_EQ(openedTrust(dir), TrustAsk);

  // The user refuses: recorded, stored, announced; reopening keeps it.
  core::Bus bus;
  Options o = options();
  o.bus = &bus;
  auto lib = Open(kCtx, dir, o);
  ASSERT_TRUE(lib);
  std::vector<TrustChanged> seen;
  auto stop = core::On<TrustChanged>(
      &bus, [&](const TrustChanged& e) { seen.push_back(e); });
  ASSERT_TRUE(recordTrust(kCtx, *settings_, (*lib)->ID(), dir, false, now_));
  (*lib)->SetTrust(TrustRefused);
  TrustChanged ev;
  ev.Library = (*lib)->ID();
  ev.Trust = (*lib)->Trust();
  core::Publish(&bus, ev);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Trust, 2);
  EXPECT_EQ(std::string(seen[0].Topic()), "library.trust");
  stop();
  ASSERT_TRUE((*lib)->Close());
  EXPECT_EQ(openedTrust(dir), TrustRefused);

  // Deciding again replaces the record, at now cut to whole seconds.
  std::string id = (*ReadMeta(dir)).ID;
  ASSERT_TRUE(recordTrust(kCtx, *settings_, id, dir, true, now_));
  auto records = settings_->Get().Library.Trust;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].Trusted);
  EXPECT_EQ(records[0].At, core::Time(std::chrono::seconds(1714557600)));
  EXPECT_EQ(openedTrust(dir), TrustGranted);

  // The same library moved by hand starts without a record.
  std::string moved = tmp_.Path("Moved.lumbralib");
  fs::rename(dir, moved);
  EXPECT_EQ(openedTrust(moved), TrustAsk);
}

TEST_F(TrustTest, TheNewest200DecisionsAreKept) {
  for (int i = 0; i < 205; ++i) {
    ASSERT_TRUE(recordTrust(kCtx, *settings_, "ID" + std::to_string(i),
                            "/l/" + std::to_string(i), i % 2 == 0, now_));
  }
  // Deciding again for a pair already recorded replaces its record.
  ASSERT_TRUE(recordTrust(kCtx, *settings_, "ID204", "/l/204", false, now_));
  auto records = settings_->Get().Library.Trust;
  ASSERT_EQ(records.size(), 200u);
  EXPECT_EQ(records[0].ID, "ID204");
  EXPECT_FALSE(records[0].Trusted);
  EXPECT_EQ(records[1].ID, "ID203");
  EXPECT_EQ(records[199].ID, "ID5");
}

TEST_F(TrustTest, InitTrustRecordsTheRecentLibrariesOnce) {
  ASSERT_TRUE(settings_->Update(kCtx, [](settings::Settings& s) {
    s.Library.Touch("OLD", "Old", "/l/Old.lumbralib", {});
    s.Library.Touch("", "NoID", "/l/NoID.lumbralib", {});
    s.Library.Touch("NEW", "New", "/l/New.lumbralib", {});
  }));
  ASSERT_TRUE(initTrust(kCtx, *settings_, now_));
  settings::Library l = settings_->Get().Library;
  EXPECT_TRUE(l.TrustInit);
  ASSERT_EQ(l.Trust.size(), 2u);
  EXPECT_EQ(l.Trust[0].ID, "NEW");
  EXPECT_EQ(l.Trust[1].ID, "OLD");
  EXPECT_TRUE(l.Trust[0].Trusted);
  EXPECT_EQ(l.Trust[0].At, core::Time(std::chrono::seconds(1714557600)));

  // A second start changes nothing, even for libraries seen since.
  ASSERT_TRUE(settings_->Update(kCtx, [](settings::Settings& s) {
    s.Library.Touch("LATER", "Later", "/l/Later.lumbralib", {});
  }));
  ASSERT_TRUE(initTrust(kCtx, *settings_, now_ + std::chrono::hours(1)));
  EXPECT_EQ(settings_->Get().Library.Trust, l.Trust);
}

}  // namespace
}  // namespace lumbra::library
