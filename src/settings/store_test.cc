#include "settings/store.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/bus.h"
#include "core/json.h"
#include "settings/memory_documents.h"
#include "store/sqlitestore/sqlitestore.h"
#include "testutil/testutil.h"

namespace lumbra::settings {
namespace {

using namespace std::chrono_literals;

const core::Context kCtx = core::Context::Background();

// Real in-memory documents that count writes and can be made to fail.
class TestDocuments final : public Documents {
 public:
  core::Result<std::optional<std::string>> Get(const core::Context& ctx,
                                               std::string_view key) override {
    if (fail_get) return core::Fail("disk I/O error");
    return inner_.Get(ctx, key);
  }
  core::Result<void> Put(const core::Context& ctx, std::string_view key,
                         std::string_view text) override {
    if (fail_put) return core::Fail("database is locked");
    ++puts;
    return inner_.Put(ctx, key, text);
  }
  core::Result<void> Delete(const core::Context& ctx, std::string_view key) override {
    return inner_.Delete(ctx, key);
  }
  // The stored text of the settings, or nullopt.
  std::optional<std::string> Stored() { return inner_.Get(kCtx, kDocumentKey).value(); }
  void Store(std::string_view text) { ASSERT_TRUE(inner_.Put(kCtx, kDocumentKey, text)); }

  std::atomic<bool> fail_get{false};
  std::atomic<bool> fail_put{false};
  std::atomic<int> puts{0};

 private:
  MemoryDocuments inner_;
};

// Records every Changed published.
struct Events {
  std::mutex mu;
  std::vector<Changed> seen;
  PublishFunc Func() {
    return [this](const Changed& ev) {
      std::lock_guard lock(mu);
      seen.push_back(ev);
    };
  }
  size_t Count() {
    std::lock_guard lock(mu);
    return seen.size();
  }
};

TEST(OpenTest, StoredStates) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    bool fail_get;
    const char* error_prefix;  // nullptr: no error
    std::function<void(Settings&)> want;
  };
  const Case kCases[] = {
      {"no document", std::nullopt, false, nullptr, [](Settings&) {}},
      {"empty object", "{}", false, nullptr, [](Settings&) {}},
      {"not JSON", "{{{", false, "settings: invalid JSON", [](Settings&) {}},
      {"read error", "{}", true, "settings: disk I/O error", [](Settings&) {}},
      {"normalised on load", R"({"appearance": {"theme": "Dark", "scale": 1.05}})", false,
       nullptr, [](Settings&) {}},
      {"wrong type", R"({"reading": {"size": "big", "paper": "dark"}})", false,
       "settings: json: cannot unmarshal string into reading.size",
       [](Settings& s) { s.Reading.Paper = "dark"; }},
  };
  for (const auto& c : kCases) {
    TestDocuments docs;
    if (c.stored) docs.Store(*c.stored);
    docs.fail_get = c.fail_get;
    auto [store, err] = Open(kCtx, &docs, nullptr);
    ASSERT_NE(store, nullptr) << c.name;
    if (c.error_prefix == nullptr) {
      EXPECT_FALSE(err.has_value()) << c.name << ": " << err->Message();
    } else {
      ASSERT_TRUE(err.has_value()) << c.name;
      EXPECT_TRUE(err->Message().starts_with(c.error_prefix)) << c.name << ": " << err->Message();
    }
    Settings want = Defaults();
    c.want(want);
    EXPECT_EQ(store->Get(), want) << c.name;
    // Open writes nothing: a broken text stays until the first effective update.
    EXPECT_EQ(docs.puts, 0) << c.name;
    EXPECT_EQ(docs.Stored(), c.stored) << c.name;
  }
}

TEST(UpdateTest, FirstEffectiveUpdateWritesTheWholeDocument) {
  TestDocuments docs;
  Events events;
  auto [store, err] = Open(kCtx, &docs, events.Func());
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(store->Get(), Defaults());

  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Appearance.Theme = "dark"; }));
  EXPECT_EQ(docs.puts, 1);
  auto stored = docs.Stored();
  ASSERT_TRUE(stored.has_value());
  Settings want = Defaults();
  want.Appearance.Theme = "dark";
  EXPECT_EQ(*stored, Encode(want).value());
  EXPECT_EQ(store->Get(), want);

  ASSERT_EQ(events.Count(), 1u);
  const Changed& ev = events.seen[0];
  EXPECT_EQ(ev.Topic(), "settings.changed");
  EXPECT_EQ(ev.Old, Defaults());
  EXPECT_EQ(ev.New, want);

  // A store opened on the written row reads the same document back.
  auto reopened = Open(kCtx, &docs, nullptr);
  EXPECT_FALSE(reopened.error.has_value());
  EXPECT_EQ(reopened.store->Get(), want);
}

TEST(UpdateTest, FirstEffectiveUpdateWritesTheAppDatabaseRow) {
  testutil::TempDir dir;
  auto db = store::sqlitestore::Store::Open(kCtx, dir.Path());
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  auto [store, err] = Open(kCtx, &(*db)->Documents(), nullptr);
  ASSERT_FALSE(err.has_value());
  EXPECT_FALSE((*db)->Documents().Get(kCtx, kDocumentKey)->has_value());
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Appearance.Theme = "dark"; }));
  auto row = (*db)->Documents().Get(kCtx, kDocumentKey);
  ASSERT_TRUE(row.has_value() && row->has_value());
  EXPECT_EQ(**row, Encode(store->Get()).value());
}

TEST(UpdateTest, ChangesUndoneByNormalisationWriteNothing) {
  struct Case {
    const char* name;
    ChangeFunc change;
  };
  const Case kCases[] = {
      {"nothing", [](Settings&) {}},
      {"no change function", nullptr},
      {"theme purple", [](Settings& s) { s.Appearance.Theme = "purple"; }},
      {"accent teal", [](Settings& s) { s.Appearance.Accent = " Teal "; }},
      {"scale 1.04", [](Settings& s) { s.Appearance.Scale = 1.04; }},
      {"versions 5", [](Settings& s) { s.Plugins.VersionsKept = 5; }},
      {"cooldown 2", [](Settings& s) { s.Collect.SetCooldown(2); }},
      {"endpoints auto", [](Settings& s) { s.SetShared("network.hfEndpoints", "auto"); }},
      {"backup without id", [](Settings& s) { s.Library.Backups.push_back(LibraryBackup{}); }},
  };
  for (const auto& c : kCases) {
    TestDocuments docs;
    docs.Store("{}");
    Events events;
    auto [store, err] = Open(kCtx, &docs, events.Func());
    ASSERT_TRUE(store->Update(kCtx, c.change)) << c.name;
    EXPECT_EQ(docs.puts, 0) << c.name;
    EXPECT_EQ(docs.Stored(), "{}") << c.name;
    EXPECT_EQ(events.Count(), 0u) << c.name;
  }
}

TEST(UpdateTest, EventCarriesOnlyTheChange) {
  TestDocuments docs;
  Events events;
  auto [store, err] = Open(kCtx, &docs, events.Func());
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Library.Current = "/a"; }));
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Reading.Size = 40; }));
  ASSERT_EQ(events.Count(), 2u);
  Settings old = events.seen[1].Old;
  Settings now = events.seen[1].New;
  EXPECT_EQ(old.Library.Current, "/a");
  EXPECT_EQ(now.Reading.Size, 32);  // normalised before it is announced
  old.Reading = now.Reading;
  EXPECT_EQ(old, now);
}

TEST(UpdateTest, FailedPutChangesNothing) {
  TestDocuments docs;
  docs.Store("{}");
  Events events;
  auto [store, err] = Open(kCtx, &docs, events.Func());
  docs.fail_put = true;
  auto r = store->Update(kCtx, [](Settings& s) { s.MCP.Enabled = true; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "settings: database is locked");
  EXPECT_FALSE(store->Get().MCP.Enabled);
  EXPECT_EQ(docs.Stored(), "{}");
  EXPECT_EQ(events.Count(), 0u);

  docs.fail_put = false;
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.MCP.Enabled = true; }));
  EXPECT_TRUE(store->Get().MCP.Enabled);
  EXPECT_EQ(events.Count(), 1u);
}

TEST(UpdateTest, CancelledContextIsReported) {
  MemoryDocuments docs;
  auto [store, err] = Open(kCtx, &docs, nullptr);
  auto [ctx, cancel] = core::WithCancel(kCtx);
  cancel();
  auto r = store->Update(ctx, [](Settings& s) { s.API.Enabled = true; });
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(core::Is(r.error(), core::ErrCancelled));
  EXPECT_FALSE(store->Get().API.Enabled);
}

TEST(UpdateTest, ThrowingChangeLeavesTheDocument) {
  TestDocuments docs;
  auto [store, err] = Open(kCtx, &docs, nullptr);
  auto r = store->Update(kCtx, [](Settings& s) {
    s.API.Enabled = true;
    throw std::runtime_error("boom");
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "settings: boom");
  EXPECT_FALSE(store->Get().API.Enabled);
  EXPECT_EQ(docs.puts, 0);
  // The store still takes updates.
  EXPECT_TRUE(store->Update(kCtx, [](Settings& s) { s.API.Enabled = true; }));
}

TEST(UpdateTest, OlderDocumentIsCompletedOnFirstWrite) {
  TestDocuments docs;
  docs.Store(R"({"general": {"language": "en"}, "collect": {"shelf": {"opacity": 80}},)"
             R"( "library": {"trashDays": 90, "Current": "/lib"}, "retired": {"x": 1}})");
  auto [store, err] = Open(kCtx, &docs, nullptr);
  ASSERT_FALSE(err.has_value());
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Setup.Done = true; }));
  auto reread = Parse(docs.Stored().value());
  ASSERT_FALSE(reread.second.has_value());
  Settings s = reread.first;
  EXPECT_EQ(s.General.Language, "en");
  EXPECT_EQ(s.Collect.Shelf.Opacity, 80);
  EXPECT_EQ(s.Collect.Shelf.Radius, 26);
  EXPECT_EQ(s.Library.TrashDays, 90);
  EXPECT_EQ(s.Library.Current, "/lib");
  EXPECT_TRUE(s.Setup.Done);
  // Keys this build does not know (a newer build's) are written back.
  EXPECT_NE(docs.Stored()->find("\"retired\": {\n    \"x\": 1\n  }"), std::string::npos)
      << *docs.Stored();
}

TEST(UpdateTest, UnreadTextIsKeptBeforeTheFirstWrite) {
  struct Case {
    const char* name;
    const char* stored;
  };
  const Case kCases[] = {
      {"not JSON", "{\"appearance\": {\"theme\": \"dark\""},
      {"not an object", "[1, 2]"},
      {"wrong type", R"({"reading": {"size": "big", "paper": "dark"}})"},
  };
  for (const auto& c : kCases) {
    TestDocuments docs;
    docs.Store(c.stored);
    auto [store, err] = Open(kCtx, &docs, nullptr);
    ASSERT_TRUE(err.has_value()) << c.name;

    // A write that fails keeps the text where it was.
    docs.fail_put = true;
    EXPECT_FALSE(store->Update(kCtx, [](Settings& s) { s.MCP.Enabled = true; })) << c.name;
    EXPECT_EQ(docs.Stored(), c.stored) << c.name;
    docs.fail_put = false;

    ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.MCP.Enabled = true; })) << c.name;
    auto kept = docs.Get(kCtx, kUnreadKey);
    ASSERT_TRUE(kept.has_value() && kept->has_value()) << c.name;
    auto text = core::ParseJSON(**kept);
    ASSERT_TRUE(text.has_value() && text->is_string()) << c.name;
    EXPECT_EQ(text->get<std::string>(), c.stored) << c.name;
    EXPECT_TRUE(Parse(docs.Stored().value()).first.MCP.Enabled) << c.name;

    // Kept once: later writes leave it alone.
    int puts = docs.puts;
    ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.MCP.Write = true; })) << c.name;
    EXPECT_EQ(docs.puts, puts + 1) << c.name;
  }
}

TEST(UpdateTest, UnreadTextIsKeptInTheAppDatabase) {
  testutil::TempDir dir;
  auto db = store::sqlitestore::Store::Open(kCtx, dir.Path());
  ASSERT_TRUE(db.has_value()) << db.error().Message();
  store::Documents& docs = (*db)->Documents();
  const std::string stored = R"({"api": {"port": "8080"}, "library": {"current": "/lib"}})";
  ASSERT_TRUE(docs.Put(kCtx, kDocumentKey, stored));
  auto [store, err] = Open(kCtx, &docs, nullptr);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(store->Get().Library.Current, "/lib");
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.API.Enabled = true; }));
  auto kept = docs.Get(kCtx, kUnreadKey);
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  EXPECT_EQ(core::ParseJSON(**kept)->get<std::string>(), stored);
}

TEST(UpdateTest, ReadErrorAtOpenIsReadAgainBeforeWriting) {
  TestDocuments docs;
  const std::string stored = R"({"general": {"language": "en"}, "library": {"current": "/lib"}})";
  docs.Store(stored);
  docs.fail_get = true;
  Events events;
  auto [store, err] = Open(kCtx, &docs, events.Func());
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(store->Get(), Defaults());

  // Still unreadable: the update is refused and the stored text left alone.
  auto r = store->Update(kCtx, [](Settings& s) { s.Appearance.Theme = "dark"; });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "settings: disk I/O error");
  EXPECT_EQ(docs.puts, 0);
  EXPECT_EQ(docs.Stored(), stored);
  EXPECT_EQ(events.Count(), 0u);

  // Readable again: the change is made on the stored document.
  docs.fail_get = false;
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Appearance.Theme = "dark"; }));
  Settings now = store->Get();
  EXPECT_EQ(now.General.Language, "en");
  EXPECT_EQ(now.Library.Current, "/lib");
  EXPECT_EQ(now.Appearance.Theme, "dark");
  EXPECT_EQ(Parse(docs.Stored().value()).first, now);
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.seen[0].Old, Defaults());  // what readers had
  EXPECT_EQ(events.seen[0].New, now);
}

TEST(UpdateTest, ReadAgainWithoutAChangeAnnouncesTheDocument) {
  TestDocuments docs;
  docs.Store(R"({"library": {"current": "/lib"}})");
  docs.fail_get = true;
  Events events;
  auto [store, err] = Open(kCtx, &docs, events.Func());
  ASSERT_TRUE(err.has_value());
  docs.fail_get = false;
  ASSERT_TRUE(store->Update(kCtx, nullptr));
  EXPECT_EQ(docs.puts, 0);
  EXPECT_EQ(store->Get().Library.Current, "/lib");
  ASSERT_EQ(events.Count(), 1u);
  EXPECT_EQ(events.seen[0].Old, Defaults());
  EXPECT_EQ(events.seen[0].New.Library.Current, "/lib");
}

TEST(UpdateTest, SubscriberMayUpdateFromItsHandler) {
  TestDocuments docs;
  core::Bus bus;
  auto [store, err] = Open(kCtx, &docs, [&bus](const Changed& ev) { bus.Publish(ev); });
  Store* s = store.get();
  std::atomic<int> handled{0};
  auto unsubscribe = core::On<Changed>(&bus, [&](const Changed& ev) {
    ++handled;
    // Follow-up change, as the family sharing does: adopt a value once.
    if (ev.New.Network.Proxy == "direct" && ev.New.General.Language.empty()) {
      ASSERT_TRUE(s->Update(kCtx, [](Settings& doc) { doc.General.Language = "en"; }));
      EXPECT_EQ(s->Get().General.Language, "en");
    }
  });
  ASSERT_TRUE(store->Update(kCtx, [](Settings& doc) { doc.Network.Proxy = "direct"; }));
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(store->Get().General.Language, "en");
  unsubscribe();
}

TEST(StoreTest, ReadersGetPrivateCopies) {
  TestDocuments docs;
  auto [store, err] = Open(kCtx, &docs, nullptr);
  ASSERT_TRUE(store->Update(kCtx, [](Settings& s) {
    s.Browse.ListOrder = {"name"};
    s.Keymap.Keys["zoom"] = "Command+=";
  }));

  constexpr int kReaders = 8;
  std::vector<std::thread> readers;
  std::atomic<int> intact{0};
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      for (int round = 0; round < 50; ++round) {
        Settings mine = store->Get();
        if (mine.Browse.ListOrder.size() == 1 && mine.Keymap.Keys.size() == 1) ++intact;
        // Scribble on the copy: nobody else may see it.
        mine.Browse.ListOrder.push_back("reader" + std::to_string(i));
        mine.Keymap.Keys["k" + std::to_string(i)] = "x";
        mine.Appearance.Theme = "light";
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(intact, kReaders * 50);
  Settings after = store->Get();
  EXPECT_EQ(after.Browse.ListOrder, std::vector<std::string>{"name"});
  EXPECT_EQ(after.Keymap.Keys.size(), 1u);
  EXPECT_EQ(after.Appearance.Theme, "system");
}

TEST(StoreTest, ConcurrentUpdatesAreSerialised) {
  TestDocuments docs;
  Events events;
  auto [store, err] = Open(kCtx, &docs, events.Func());
  constexpr int kWriters = 6;
  constexpr int kEach = 20;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&] {
      for (int n = 0; n < kEach; ++n) {
        ASSERT_TRUE(store->Update(kCtx, [](Settings& s) { s.Setup.Tour += 1; }));
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(store->Get().Setup.Tour, kWriters * kEach);
  EXPECT_EQ(docs.puts, kWriters * kEach);
  ASSERT_EQ(events.Count(), static_cast<size_t>(kWriters * kEach));
  for (const Changed& ev : events.seen) EXPECT_EQ(ev.New.Setup.Tour, ev.Old.Setup.Tour + 1);
}

TEST(StoreTest, GetDoesNotWaitForARunningChange) {
  TestDocuments docs;
  auto [store, err] = Open(kCtx, &docs, nullptr);
  std::mutex mu;
  std::condition_variable cv;
  bool inside = false;
  bool release = false;

  std::thread writer([&] {
    ASSERT_TRUE(store->Update(kCtx, [&](Settings& s) {
      s.MCP.Tools = true;
      std::unique_lock lock(mu);
      inside = true;
      cv.notify_all();
      cv.wait_for(lock, 10s, [&] { return release; });
    }));
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside; }));
  }
  // The change function is still running: Get answers with the old document.
  EXPECT_FALSE(store->Get().MCP.Tools);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  writer.join();
  EXPECT_TRUE(store->Get().MCP.Tools);
}

TEST(StoreTest, MissingDocumentsAreReported) {
  auto [store, err] = Open(kCtx, nullptr, nullptr);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(store->Get(), Defaults());
  auto r = store->Update(kCtx, [](Settings& s) { s.MCP.Tools = true; });
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(store->Get().MCP.Tools);
}

}  // namespace
}  // namespace lumbra::settings
