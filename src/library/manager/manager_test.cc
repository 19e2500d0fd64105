#include "library/library_internal.h"
#include "library/manager/manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "library/upkeep/backup.h"
#include "library/upkeep/backup_internal.h"
#include "library/manager/manager_testing_test.h"
#include "library/model/item_row_internal.h"
#include "library/model/meta.h"
#include "store/sqlitedb/conn.h"
#include "store/sqlitedb/convert.h"

namespace lumbra::library {
namespace {

namespace fs = std::filesystem;
using libtest::kCtx;
using libtest::ManagerTest;

core::Time wholeSeconds(core::Time t) {
  return std::chrono::floor<std::chrono::seconds>(t);
}

TEST_F(ManagerTest, StartOpensTheRememberedOrTheDefaultLibrary) {
  struct Case {
    const char* name;
    const char* remembered;  // "" none, "trip" an existing library, "gone"
    bool default_exists;
    const char* opened;  // the folder shown afterwards
    bool fails;
  };
  const Case kCases[] = {
      {"nothing at all", "", false, "My Library", false},
      {"the default exists", "", true, "My Library", false},
      {"the remembered one", "trip", true, "Trip", false},
      {"the remembered one moved away", "gone", false, "My Library", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    std::string root = fs::canonical(tmp.Dir()).string();
    settings::MemoryDocuments docs;
    auto store = settings::Open(kCtx, &docs, nullptr).store;
    std::string def = root + "/My Library.lumbralib";
    std::string def_id;
    if (c.default_exists) {
      def = MakeLibrary("My Library", root);
      def_id = ReadMeta(def)->ID;
    }
    std::string remembered;
    if (std::string(c.remembered) == "trip") remembered = MakeLibrary("Trip", root);
    if (std::string(c.remembered) == "gone") remembered = root + "/Gone.lumbralib";
    if (!remembered.empty()) {
      ASSERT_TRUE(store->Update(kCtx, [&](settings::Settings& s) {
        s.Library.Current = remembered;
      }));
    }

    ManagerOptions o = Options();
    o.Root = root;
    o.Settings = store.get();
    ManagerPtr m = NewManager(o);
    auto started = m->Start(kCtx);
    if (c.fails) {
      ASSERT_FALSE(started);
      EXPECT_NE(started.error().Message().find("library " + remembered + ": "),
                std::string::npos)
          << started.error().Message();
      EXPECT_TRUE(core::Is(started.error(), core::ErrNotFound));
    } else {
      ASSERT_TRUE(started) << started.error().Message();
    }
    std::string want = root + "/" + c.opened + ".lumbralib";
    Info info = m->CurrentInfo();
    EXPECT_EQ(info.Path, want);
    EXPECT_EQ(info.View, 1);
    EXPECT_TRUE(info.Current);
    if (c.default_exists && want == def) {
      EXPECT_EQ(info.ID, def_id);
    }
    settings::Settings s = store->Get();
    EXPECT_EQ(s.Library.Current, want);
    ASSERT_FALSE(s.Library.Recent.empty());
    EXPECT_EQ(s.Library.Recent[0].Path, want);
    EXPECT_EQ(s.Library.Recent[0].ID, info.ID);
    EXPECT_EQ(s.Library.Recent[0].OpenedAt, wholeSeconds(now_));
    EXPECT_TRUE(s.Library.TrustInit);
    if (std::string(c.opened) == "My Library" && !c.default_exists) {
      // Made now: recorded as trusted.
      EXPECT_EQ(s.Library.TrustOf(info.ID, want), std::make_pair(true, true));
    }
    EXPECT_TRUE(m->Close());
  }
}

TEST_F(ManagerTest, CreateNamesTheFolderAfterTheLibrary) {
  struct Case {
    const char* name;
    const char* folder;  // "" when refused
    const core::Error* error;
  };
  const Case kCases[] = {
      {"Trip.lumbralib ", "Trip.lumbralib", nullptr},
      {"  Holiday  ", "Holiday.lumbralib", nullptr},
      {"a/b:c", "a-b-c.lumbralib", nullptr},
      {"   ", "", &core::ErrInvalidRequest},
      {" .lumbralib", "", &core::ErrInvalidRequest},
      {"Trip", "", &core::ErrAlreadyExists},  // made by the first case
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Info before = M()->CurrentInfo();
    auto r = M()->Create(kCtx, "", c.name);
    if (c.error != nullptr) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), *c.error)) << r.error().Message();
      EXPECT_EQ(M()->CurrentInfo(), before);
      continue;
    }
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->Path, root_dir_ + "/" + c.folder);
    EXPECT_TRUE(Exists(r->Path + "/kov-library.json"));
    EXPECT_EQ(M()->CurrentInfo(), *r);
    if (!before.Path.empty()) {
      EXPECT_FALSE(Locked(before.Path));
    }
  }
  // Into a folder of the caller's choice.
  std::string elsewhere = root_dir_ + "/elsewhere";
  fs::create_directories(elsewhere);
  auto r = M()->Create(kCtx, elsewhere, "Work");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Path, elsewhere + "/Work.lumbralib");
}

TEST_F(ManagerTest, OpeningTheShownLibraryChangesNothing) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  core::Time opened = S().Library.Recent[0].OpenedAt;
  Advance(std::chrono::seconds(5));
  events_.Clear();
  auto again = M()->Open(kCtx, a->Path + "/.");
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(*again, *a);
  EXPECT_EQ(S().Library.Recent[0].OpenedAt, opened);
  EXPECT_TRUE(events_.Changes().empty());
}

// The manager's opens pend again the thumbnails of items with a custom cover
// whose own-file thumbnail is missing.
TEST_F(ManagerTest, OpeningPendsMissingOwnThumbnails) {
  std::string dir = MakeLibrary("Covers");
  {
    auto lib = library::Open(kCtx, dir, {});
    ASSERT_TRUE(lib) << lib.error().Message();
    Item it;
    it.ID = "01HWCOVER0000000000000000I";
    it.Kind = "image";
    it.Ext = "png";
    it.Name = "I";
    it.FileName = "I.png";
    it.Storage = "managed";
    it.RelPath = "I.png";
    it.AddedAt = it.UpdatedAt = core::FromUnixMilli(1714550000000);
    auto st = insertItem(it);
    auto& db = internal::Writer(**lib);
    ASSERT_TRUE(db.Exec(kCtx, st.sql, st.args));
    ASSERT_TRUE(db.Exec(kCtx,
                        "UPDATE items SET cover = 'cover-custom.png', "
                        "thumb_state = 'ready', thumb_ext = 'jpg'",
                        {}));
    ASSERT_TRUE((*lib)->Close());
  }
  auto opened = M()->Open(kCtx, dir);
  ASSERT_TRUE(opened) << opened.error().Message();
  LibraryPtr lib = M()->Main()->Current();
  ASSERT_NE(lib, nullptr);
  auto rows = internal::Writer(*lib).Query(
      kCtx, "SELECT thumb_state FROM items", {});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(store::sqlitedb::AsString(rows->rows[0][0]), "pending");
}

TEST_F(ManagerTest, OpeningInWindowTwoWhatWindowOneShowsFails) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  ManagerPtr w2 = M()->NewView();
  EXPECT_EQ(w2->View(), 2);
  for (int i = 0; i < 2; ++i) {
    auto r = i == 0 ? w2->Open(kCtx, a->Path) : w2->Switch(kCtx, a->ID);
    ASSERT_FALSE(r);
    const auto* e = core::As<OpenElsewhereError>(r.error());
    ASSERT_NE(e, nullptr) << r.error().Message();
    EXPECT_EQ(e->Name, "A");
    EXPECT_EQ(e->View, 1);
    EXPECT_EQ(r.error().Message(), "library \"A\" is open in window 1");
  }
  EXPECT_EQ(w2->Current(), nullptr);
  EXPECT_EQ(M()->Main()->CurrentInfo().ID, a->ID);
}

TEST_F(ManagerTest, AFailedOpenKeepsTheLibraryShown) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  fs::create_directories(root_dir_ + "/plain");
  auto r = M()->Open(kCtx, root_dir_ + "/plain");
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound)) << r.error().Message();
  EXPECT_EQ(M()->CurrentInfo(), *a);
  EXPECT_TRUE(Locked(a->Path));
}

TEST_F(ManagerTest, SwitchOpensARecentLibraryAndClosesThePrevious) {
  auto a = M()->Create(kCtx, "", "A");
  auto b = M()->Create(kCtx, "", "B");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(Locked(a->Path));
  auto back = M()->Switch(kCtx, a->ID);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->Path, a->Path);
  EXPECT_FALSE(Locked(b->Path));
  EXPECT_TRUE(Locked(a->Path));

  auto unknown = M()->Switch(kCtx, "01HZZZZZZZZZZZZZZZZZZZZZZZ");
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(core::Is(unknown.error(), core::ErrNotFound));
  EXPECT_EQ(unknown.error().Message(),
            "library 01HZZZZZZZZZZZZZZZZZZZZZZZ: not found");
}

TEST_F(ManagerTest, TheRecentListKeepsTenNewestFirst) {
  std::vector<Info> made;
  for (int i = 0; i < 11; ++i) {
    Advance(std::chrono::seconds(1));
    auto r = M()->Create(kCtx, "", "L" + std::to_string(i));
    ASSERT_TRUE(r) << r.error().Message();
    made.push_back(*r);
  }
  auto recent = S().Library.Recent;
  ASSERT_EQ(recent.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(recent[i].ID, made[10 - i].ID);

  ASSERT_TRUE(M()->Switch(kCtx, made[3].ID));
  recent = S().Library.Recent;
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent[0].ID, made[3].ID);
  EXPECT_EQ(recent[1].ID, made[10].ID);
  EXPECT_EQ(S().Library.Current, made[3].Path);
}

TEST_F(ManagerTest, RenameMovesTheFolderOnlyWhenItFollowedTheName) {
  struct Case {
    const char* name;
    const char* folder;   // the library's folder name, without extension
    bool blocked;         // something already stands at Holiday.lumbralib
    bool held;            // a job holds the library meanwhile
    const char* after;    // the folder afterwards
  };
  const Case kCases[] = {
      {"folder named after the library", "Trip", false, false, "Holiday"},
      {"folder named by the user", "Stuff", false, false, "Stuff"},
      {"new folder name taken", "Trip", true, false, "Trip"},
      // Moving the folder would close the library under the job.
      {"library held by work", "Trip", false, true, "Trip"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir tmp;
    std::string root = fs::canonical(tmp.Dir()).string();
    ManagerOptions o = Options();
    o.Root = root;
    ManagerPtr m = NewManager(o);
    std::string dir = root + "/" + c.folder + ".lumbralib";
    {
      auto made = Create(kCtx, dir, "Trip", {});
      ASSERT_TRUE(made);
      // A linked item, so that the trust level depends on the records.
      ASSERT_TRUE(internal::Writer(**made).Exec(
          kCtx,
          "INSERT INTO items (id, kind, name, storage, abs_path, added_at, "
          "updated_at) VALUES ('ITEM1', 'image', 'a', 'linked', "
          "'/photos/a.jpg', 0, 0)"));
      ASSERT_TRUE((*made)->Close());
    }
    if (c.blocked) fs::create_directories(root + "/Holiday.lumbralib");
    auto opened = m->Open(kCtx, dir);
    ASSERT_TRUE(opened) << opened.error().Message();
    EXPECT_EQ(m->Current()->Trust(), TrustAsk);
    ASSERT_TRUE(m->SetTrust(kCtx, opened->ID, false));
    events_.Clear();
    LibraryPtr before = m->Current();
    std::function<void()> release = [] {};
    if (c.held) release = m->Hold(opened->ID);

    ASSERT_TRUE(m->Rename(kCtx, "  Holiday "));
    if (c.held) {
      // The very library the job works in stays open and in use.
      EXPECT_EQ(m->Current(), before);
    }
    release();
    std::string want = root + "/" + c.after + ".lumbralib";
    Info info = m->CurrentInfo();
    EXPECT_EQ(info.Path, want);
    EXPECT_EQ(info.Name, "Holiday");
    EXPECT_EQ(info.ID, opened->ID);
    EXPECT_EQ(ReadMeta(want)->Name, "Holiday");
    EXPECT_TRUE(Locked(want));
    // The refusal stays with the library in its new folder.
    EXPECT_EQ(m->Current()->Trust(), TrustRefused);
    settings::Settings s = S();
    EXPECT_EQ(s.Library.TrustOf(info.ID, want), std::make_pair(false, true));
    if (want != dir) {
      EXPECT_FALSE(Exists(dir));
      EXPECT_EQ(s.Library.TrustOf(info.ID, dir).second, false);
    }
    ASSERT_FALSE(s.Library.Recent.empty());
    EXPECT_EQ(s.Library.Recent[0].Path, want);
    EXPECT_EQ(s.Library.Recent[0].Name, "Holiday");
    if (want != dir) {
      for (const auto& r : s.Library.Recent) EXPECT_NE(r.Path, dir);
    }
    EXPECT_EQ(s.Library.Current, want);
    auto changes = events_.Changes();
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().Current, info);
    EXPECT_TRUE(m->Close());
  }
}

TEST_F(ManagerTest, RenameRefusals) {
  ManagerPtr w2 = M()->NewView();
  auto none = w2->Rename(kCtx, "X");
  ASSERT_FALSE(none);
  EXPECT_TRUE(core::Is(none.error(), core::ErrNotFound));
  EXPECT_EQ(none.error().Message(), "library: none open: not found");

  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  auto blank = M()->Rename(kCtx, " \t ");
  ASSERT_FALSE(blank);
  EXPECT_TRUE(core::Is(blank.error(), core::ErrInvalidRequest));
  EXPECT_EQ(M()->CurrentInfo(), *a);
}

TEST_F(ManagerTest, ForgetDropsOnlyLibrariesNoWindowShows) {
  auto a = M()->Create(kCtx, "", "A");
  auto b = M()->Create(kCtx, "", "B");
  ASSERT_TRUE(a && b);

  auto busy = M()->Forget(kCtx, b->ID);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(core::Is(busy.error(), core::ErrBusy));
  EXPECT_EQ(busy.error().Message(), "library " + b->ID + " is open: busy");

  ASSERT_TRUE(M()->Forget(kCtx, a->ID));
  auto recent = S().Library.Recent;
  ASSERT_EQ(recent.size(), 1u);
  EXPECT_EQ(recent[0].ID, b->ID);
  EXPECT_TRUE(Exists(a->Path));  // forgotten, not deleted

  EXPECT_TRUE(M()->Forget(kCtx, "01HZZZZZZZZZZZZZZZZZZZZZZZ"));
}

TEST_F(ManagerTest, RevealShowsTheFolderOfTheLibraryAsked) {
  std::vector<std::string> shown;
  reveal_ = [&](const std::string& path) -> core::Result<void> {
    shown.push_back(path);
    return {};
  };
  auto a = M()->Create(kCtx, "", "A");
  auto b = M()->Create(kCtx, "", "B");
  ASSERT_TRUE(a && b);
  struct Case {
    std::string id;
    std::string folder;  // "" when unknown
  };
  const Case kCases[] = {
      {"", b->Path},
      {b->ID, b->Path},
      {a->ID, a->Path},  // not open: from the recent list
      {"01HZZZZZZZZZZZZZZZZZZZZZZZ", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    shown.clear();
    auto r = M()->Reveal(c.id);
    if (c.folder.empty()) {
      ASSERT_FALSE(r);
      EXPECT_TRUE(core::Is(r.error(), core::ErrNotFound));
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(shown, std::vector<std::string>{c.folder});
    }
  }

  reveal_ = nullptr;
  ManagerOptions o = Options();
  ManagerPtr bare = NewManager(o);
  SetRecent({{a->ID, "A", a->Path, now_}});
  auto r = bare->Reveal(a->ID);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), core::ErrNotSupported));
  EXPECT_EQ(r.error().Message(), "library: reveal: not supported");
}

TEST_F(ManagerTest, SetTrustRecordsTheDecisionOfAnOpenLibrary) {
  auto missing = M()->SetTrust(kCtx, "01HZZZZZZZZZZZZZZZZZZZZZZZ", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_EQ(missing.error().Message(),
            "library 01HZZZZZZZZZZZZZZZZZZZZZZZ: not open: not found");
  EXPECT_TRUE(events_.Trusts().empty());

  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  ManagerPtr w2 = M()->NewView();
  auto b = w2->Create(kCtx, "", "B");  // trust set from another view
  ASSERT_TRUE(b);
  ASSERT_TRUE(w2->SetTrust(kCtx, a->ID, false));
  EXPECT_EQ(M()->Current()->Trust(), TrustRefused);
  EXPECT_EQ(S().Library.TrustOf(a->ID, a->Path), std::make_pair(false, true));
  auto trusts = events_.Trusts();
  ASSERT_EQ(trusts.size(), 1u);
  EXPECT_EQ(trusts[0].Library, a->ID);
  EXPECT_EQ(trusts[0].Trust, TrustRefused);

  ASSERT_TRUE(M()->SetTrust(kCtx, a->ID, true));
  EXPECT_EQ(M()->Current()->Trust(), TrustGranted);
  EXPECT_EQ(events_.Trusts().back().Trust, TrustGranted);
}

TEST_F(ManagerTest, TheFrontIsAnnouncedOnlyWhenItsLibraryChanges) {
  ManagerPtr main = M()->Main();
  auto a = main->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  EXPECT_TRUE(main->IsFront());
  ManagerPtr w2 = M()->NewView();
  auto b = w2->Create(kCtx, "", "B");
  ASSERT_TRUE(b);
  // The opening was announced for window 2, which is not in front.
  auto changes = events_.Changes();
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back().View, 2);
  EXPECT_FALSE(changes.back().Front);
  // The root works on the front view.
  EXPECT_EQ(M()->CurrentInfo().ID, a->ID);

  events_.Clear();
  main->Front();  // already in front
  EXPECT_TRUE(events_.Changes().empty());

  w2->Front();
  changes = events_.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].View, 0);
  EXPECT_TRUE(changes[0].Front);
  EXPECT_EQ(changes[0].Current.ID, b->ID);
  EXPECT_EQ(changes[0].Current.View, 2);
  EXPECT_TRUE(w2->IsFront());
  EXPECT_EQ(M()->CurrentInfo().ID, b->ID);

  // Closing the front window announces the next one.
  events_.Clear();
  ASSERT_TRUE(w2->CloseView());
  EXPECT_EQ(M()->ViewOf(2), nullptr);
  EXPECT_FALSE(Locked(b->Path));
  changes = events_.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].View, 0);
  EXPECT_EQ(changes[0].Current.ID, a->ID);

  // The main window's view stays in the group when closed.
  ASSERT_TRUE(main->CloseView());
  EXPECT_EQ(M()->ViewOf(1), main);
  EXPECT_EQ(M()->Main(), main);
  EXPECT_EQ(main->Current(), nullptr);
  EXPECT_FALSE(Locked(a->Path));
  // New windows get numbers never used before.
  EXPECT_EQ(M()->NewView()->View(), 3);
}

TEST_F(ManagerTest, LookupsAcrossTheOpenLibraries) {
  auto p = M()->Create(kCtx, "", "P");
  ManagerPtr w2 = M()->NewView();
  auto pp = w2->Create(kCtx, "", "P.lumbralib.lumbralib");
  ASSERT_TRUE(p && pp);
  ASSERT_EQ(pp->Path, root_dir_ + "/P.lumbralib.lumbralib");

  EXPECT_EQ(M()->Library(p->ID), M()->Main()->Current());
  EXPECT_EQ(M()->Library(""), nullptr);
  EXPECT_EQ(M()->Opened().size(), 2u);
  EXPECT_EQ(M()->HolderOf(pp->ID), w2);
  // A folder whose name begins another library's folder name.
  EXPECT_EQ(M()->HoldingPath(pp->Path + "/items/X/a.jpg"), w2->Current());
  EXPECT_EQ(M()->HoldingPath(p->Path + "/items/X/a.jpg"), M()->Main()->Current());
  EXPECT_EQ(M()->HoldingPath("/elsewhere/a.jpg"), M()->Current());

  // An item found by its library.
  ASSERT_TRUE(
      internal::Writer(*w2->Current())
          .Exec(
              kCtx,
              "INSERT INTO items (id, kind, name, storage, rel_path, added_at, "
              "updated_at) VALUES ('ITEM1', 'image', 'a', 'managed', 'a.jpg', "
              "0, 0)"));
  EXPECT_EQ(M()->Holding(kCtx, "ITEM1"), w2->Current());
  EXPECT_EQ(M()->Holding(kCtx, "NONE"), nullptr);
  // With one library open it is the answer whatever the item.
  ASSERT_TRUE(w2->CloseView());
  EXPECT_EQ(M()->Holding(kCtx, "NONE"), M()->Main()->Current());

  // Aside: a shown library is lent, another one opened for the caller.
  auto lent = M()->OpenAside(kCtx, p->Path);
  ASSERT_TRUE(lent);
  EXPECT_FALSE(lent->Owned);
  EXPECT_EQ(lent->Library, M()->Main()->Current());
  auto owned = M()->OpenAside(kCtx, pp->Path);
  ASSERT_TRUE(owned) << owned.error().Message();
  EXPECT_TRUE(owned->Owned);
  EXPECT_EQ(owned->Library->ID(), pp->ID);
  EXPECT_EQ(M()->Library(pp->ID), nullptr);
  EXPECT_TRUE(owned->Library->Close());
  auto bad = M()->OpenAside(kCtx, root_dir_ + "/none.lumbralib");
  EXPECT_FALSE(bad);
}

TEST_F(ManagerTest, ListShowsOpenNamesAndReadsTheOthersInTheBackground) {
  std::string c = MakeLibrary("C");
  std::string c_id = ReadMeta(c)->ID;
  std::string gone = root_dir_ + "/Gone.lumbralib";
  SetRecent({{c_id, "C as stored", c, now_},
             {"01HGONEGONEGONEGONEGONEGON", "Gone", gone, now_}});
  auto a = M()->Create(kCtx, "", "A");
  ManagerPtr w2 = M()->NewView();
  auto b = w2->Create(kCtx, "", "B");
  ASSERT_TRUE(a && b);

  // First listing: stored names, one read started.
  auto list = M()->Main()->List();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].ID, b->ID);
  EXPECT_EQ(list[0].View, 2);
  EXPECT_FALSE(list[0].Current);
  EXPECT_EQ(list[1].ID, a->ID);
  EXPECT_TRUE(list[1].Current);
  EXPECT_EQ(list[1].View, 1);
  EXPECT_EQ(list[2].Name, "C as stored");
  EXPECT_EQ(list[2].View, 0);
  EXPECT_FALSE(list[3].Missing);
  ASSERT_TRUE(events_.WaitRecent(1));

  list = M()->Main()->List();
  EXPECT_EQ(list[2].Name, "C");
  EXPECT_FALSE(list[2].Missing);
  EXPECT_TRUE(list[3].Missing);
  EXPECT_EQ(list[3].Name, "Gone");

  // Within 30 seconds the same paths are not read again...
  {
    auto lib = library::Open(kCtx, c, {});
    ASSERT_TRUE(lib);
    ASSERT_TRUE((*lib)->SetName("C renamed"));
    ASSERT_TRUE((*lib)->Close());
  }
  Advance(std::chrono::seconds(20));
  EXPECT_EQ(M()->Main()->List()[2].Name, "C");
  // ...but a path new to the memory is read at once.
  std::string d = MakeLibrary("D");
  auto recent = S().Library.Recent;
  recent.push_back({ReadMeta(d)->ID, "D as stored", d, now_});
  SetRecent(recent);
  (void)M()->Main()->List();
  ASSERT_TRUE(events_.WaitRecent(2));
  list = M()->Main()->List();
  EXPECT_EQ(list[2].Name, "C renamed");
  EXPECT_EQ(list[4].Name, "D");

  // A hidden view's library is listed under no window.
  ASSERT_TRUE(M()->Keep(kCtx, c_id));
  list = M()->Main()->List();
  EXPECT_EQ(list[2].Name, "C renamed");
  EXPECT_EQ(list[2].View, 0);
}

TEST_F(ManagerTest, MaintainKeepsUpEveryOpenLibrary) {
  auto a = M()->Create(kCtx, "", "A");
  ManagerPtr w2 = M()->NewView();
  auto b = w2->Create(kCtx, "", "B");
  ASSERT_TRUE(a && b);
  // In each library, a tag made only for suggestions that no item holds any
  // more, and one a user made.
  for (const auto& lib : M()->Opened()) {
    ASSERT_TRUE(internal::Writer(*lib).Exec(
        kCtx,
        "INSERT INTO tags (id, name, created_at, updated_at) VALUES "
        "('T1', 'sunset', 0, 0), ('T2', 'mine', 0, 0)"));
    ASSERT_TRUE(internal::Writer(*lib).Exec(
        kCtx, "INSERT INTO suggestion_tags (tag_id) VALUES ('T1')"));
  }
  ASSERT_TRUE(M()->Maintain(kCtx));
  for (const auto& lib : M()->Opened()) {
    EXPECT_TRUE(Exists(lib->Dir() + "/backup/" + backupName(*lib)))
        << lib->Dir();
    auto rows = internal::Reader(*lib, kCtx)
                    .Query(kCtx, "SELECT group_concat(id) FROM tags");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(store::sqlitedb::AsString(rows->rows[0][0]), "T2")
        << lib->Dir();
  }
}

// An item row trashed `days` days and one millisecond before the manager's
// clock, with its folder.
void AddTrashed(Library& lib, const std::string& id, int days,
                core::Time now) {
  Item it;
  it.ID = id;
  it.Kind = "image";
  it.Name = id;
  it.Storage = "managed";
  it.RelPath = id + ".png";
  it.AddedAt = it.UpdatedAt = core::FromUnixMilli(1'600'000'000'000);
  auto st = insertItem(it);
  auto& db = internal::Writer(lib);
  ASSERT_TRUE(db.Exec(kCtx, st.sql, st.args));
  ASSERT_TRUE(db.Exec(kCtx, "UPDATE items SET deleted_at = ? WHERE id = ?",
                      {core::UnixMilli(now) - days * 86'400'000LL - 1, id}));
  std::filesystem::create_directories(lib.ItemDir(id));
}

// A leftover of an interrupted write, two hours old by the manager's clock.
std::string AddLeftover(Library& lib, const std::string& name, core::Time now) {
  std::string path = lib.Dir() + "/items/" + name;
  testutil::WriteFile(path, std::string(2048, 'x'));
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(now - std::chrono::hours(2)));
  return path;
}

TEST_F(ManagerTest, MaintainPurgesTheTrashByTheSettingsAndSweepsOnceADay) {
  auto a = M()->Create(kCtx, "", "A");
  ASSERT_TRUE(a);
  LibraryPtr lib = M()->Main()->Current();
  ASSERT_NE(lib, nullptr);
  AddTrashed(*lib, "OLD", 31, now_);
  AddTrashed(*lib, "WEEK", 7, now_);
  std::string first = AddLeftover(*lib, ".partial-first", now_);
  auto held = [&](const std::string& id) {
    auto rows = internal::Writer(*lib).Query(
        kCtx, "SELECT count(*) FROM items WHERE id = ?", {id});
    return rows && store::sqlitedb::AsInt(rows->rows[0][0]) == 1;
  };

  // A negative number of days: the Trash is never purged by age.
  ASSERT_TRUE(settings_->Update(
      kCtx, [](settings::Settings& s) { s.Library.TrashDays = -1; }));
  ASSERT_TRUE(M()->Maintain(kCtx));
  EXPECT_TRUE(held("OLD"));
  EXPECT_TRUE(held("WEEK"));
  // The first pass since the library was opened sweeps.
  EXPECT_FALSE(Exists(first));

  // Unset: 30 days.
  ASSERT_TRUE(settings_->Update(
      kCtx, [](settings::Settings& s) { s.Library.TrashDays = 0; }));
  std::string second = AddLeftover(*lib, ".partial-second", now_);
  ASSERT_TRUE(M()->Maintain(kCtx));
  EXPECT_FALSE(held("OLD"));
  EXPECT_FALSE(Exists(lib->ItemDir("OLD")));
  EXPECT_TRUE(held("WEEK"));
  // Swept less than a day ago: not again.
  EXPECT_TRUE(Exists(second));

  ASSERT_TRUE(settings_->Update(
      kCtx, [](settings::Settings& s) { s.Library.TrashDays = 7; }));
  Advance(std::chrono::hours(24));
  ASSERT_TRUE(M()->Maintain(kCtx));
  EXPECT_FALSE(held("WEEK"));
  EXPECT_FALSE(Exists(second));
}

TEST_F(ManagerTest, QuitClosesEveryLibrary) {
  auto a = M()->Create(kCtx, "", "A");
  ManagerPtr w2 = M()->NewView();
  auto b = w2->Create(kCtx, "", "B");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(M()->Close());
  EXPECT_TRUE(M()->Opened().empty());
  EXPECT_FALSE(Locked(a->Path));
  EXPECT_FALSE(Locked(b->Path));
}

}  // namespace
}  // namespace lumbra::library
