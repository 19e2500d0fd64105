#include "settings/collect.h"

#include <gtest/gtest.h>

#include "core/format.h"

namespace lumbra::settings {
namespace {

ShelfFilter Filter(std::string id, std::string kind, std::string ref) {
  ShelfFilter f;
  f.ID = std::move(id);
  f.Kind = std::move(kind);
  f.Ref = std::move(ref);
  return f;
}

WatchFolder Folder(std::string path, std::string library, std::string mode = "") {
  WatchFolder w;
  w.Path = std::move(path);
  w.Library = std::move(library);
  w.Mode = std::move(mode);
  return w;
}

TEST(CollectTest, Defaults) {
  Collect c = DefaultCollect();
  EXPECT_TRUE(c.MenuBarIcon && c.MenuBarAlert && c.MenuBarAgent);
  EXPECT_EQ(c.Shot.Format, "png");
  EXPECT_TRUE(c.Shot.Tag);
  EXPECT_EQ(c.Rec.FPS, 30);
  EXPECT_EQ(c.Rec.Codec, "hevc");
  EXPECT_TRUE(c.Shelf.Hover);
  EXPECT_EQ(c.Shelf.HoverDelay, 200);
  EXPECT_TRUE(c.Shelf.Drop);
  EXPECT_EQ(c.Shelf.Displays, "builtin");
  EXPECT_EQ(c.Shelf.Opacity, 100);
  EXPECT_EQ(c.Shelf.Radius, 26);
  EXPECT_EQ(c.Shelf.Blur, 0);
  EXPECT_TRUE(c.Shortcuts.empty());
  EXPECT_TRUE(c.MergeDuplicates());
  EXPECT_FALSE(c.ClipAsBadge());
  EXPECT_EQ(c.CooldownMinutes(), 2);

  // The defaults are already normal.
  Collect normal = c;
  internal::NormalizeCollect(normal);
  EXPECT_EQ(normal, c);
}

TEST(CollectTest, Shortcuts) {
  Collect c = DefaultCollect();
  struct Case {
    const char* id;
    const char* keys;
    bool enabled;
  };
  const Case kDefaults[] = {
      {"captureArea", "Option+Shift+Command+4", true},
      {"captureRecord", "Option+Shift+Command+5", true},
      {"quickCollect", "Control+Option+Command+S", false},
      {"captureWindow", "", false},
      {"other", "", false},
  };
  for (const auto& d : kDefaults) {
    Shortcut s = c.Shortcut(d.id);
    EXPECT_EQ(s.ID, d.id);
    EXPECT_EQ(s.Keys, d.keys) << d.id;
    EXPECT_EQ(s.Enabled, d.enabled) << d.id;
  }

  c.SetShortcut(Shortcut{.ID = "quickCollect", .Keys = "Command+K", .Enabled = true});
  c.SetShortcut(Shortcut{.ID = "captureArea", .Keys = "Command+1", .Enabled = false});
  c.SetShortcut(Shortcut{.ID = "quickCollect", .Keys = "Command+J", .Enabled = true});
  ASSERT_EQ(c.Shortcuts.size(), 2u);
  EXPECT_EQ(c.Shortcuts[0].ID, "captureArea");
  EXPECT_EQ(c.Shortcuts[1].ID, "quickCollect");
  EXPECT_EQ(c.Shortcut("quickCollect").Keys, "Command+J");
  EXPECT_FALSE(c.Shortcut("captureArea").Enabled);

  // The record given may be an element of the list.
  c.SetShortcut(c.Shortcuts[1]);
  EXPECT_EQ(c.Shortcuts.size(), 2u);
  EXPECT_EQ(c.Shortcuts[1].Keys, "Command+J");
}

TEST(CollectTest, Cooldown) {
  struct Case {
    const char* stored;
    int64_t minutes;
    const char* normal;
  };
  const Case kCases[] = {
      {"", 2, ""},   {"2", 2, ""},   {"10", 10, "10"}, {"7", 2, ""},  {"0", 0, "0"},
      {"05", 5, "5"}, {"+5", 5, "5"}, {"3", 2, ""},     {"abc", 2, ""}, {" 5", 2, ""},
      {"99999999999999999999", 2, ""},
  };
  for (const auto& c : kCases) {
    Collect col = DefaultCollect();
    col.WatchCooldown = c.stored;
    EXPECT_EQ(col.CooldownMinutes(), c.minutes) << c.stored;
    EXPECT_EQ(col.Cooldown(), std::chrono::minutes(c.minutes)) << c.stored;
    internal::NormalizeCollect(col);
    EXPECT_EQ(col.WatchCooldown, c.normal) << c.stored;
  }
  Collect col;
  col.SetCooldown(2);
  EXPECT_EQ(col.WatchCooldown, "");
  col.SetCooldown(10);
  EXPECT_EQ(col.WatchCooldown, "10");
}

TEST(CollectTest, NumbersAndWords) {
  struct Case {
    const char* name;
    std::function<void(Collect&)> in;
    std::function<void(Collect&)> want;
  };
  const Case kCases[] = {
      {"fps 24", [](Collect& c) { c.Rec.FPS = 24; }, [](Collect& c) { c.Rec.FPS = 30; }},
      {"fps 60", [](Collect& c) { c.Rec.FPS = 60; }, [](Collect& c) { c.Rec.FPS = 60; }},
      {"codec H264", [](Collect& c) { c.Rec.Codec = "H264"; }, [](Collect&) {}},
      {"codec h264", [](Collect& c) { c.Rec.Codec = "h264"; },
       [](Collect& c) { c.Rec.Codec = "h264"; }},
      {"format jpeg", [](Collect& c) { c.Shot.Format = "jpeg"; }, [](Collect&) {}},
      {"format jpg", [](Collect& c) { c.Shot.Format = "jpg"; },
       [](Collect& c) { c.Shot.Format = "jpg"; }},
      {"opacity 0", [](Collect& c) { c.Shelf.Opacity = 0; }, [](Collect&) {}},
      {"opacity 30", [](Collect& c) { c.Shelf.Opacity = 30; },
       [](Collect& c) { c.Shelf.Opacity = 60; }},
      {"opacity 120", [](Collect& c) { c.Shelf.Opacity = 120; }, [](Collect&) {}},
      {"blur 40", [](Collect& c) { c.Shelf.Blur = 40; }, [](Collect& c) { c.Shelf.Blur = 100; }},
      {"blur -4", [](Collect& c) { c.Shelf.Blur = -4; }, [](Collect&) {}},
      {"radius 0", [](Collect& c) { c.Shelf.Radius = 0; }, [](Collect&) {}},
      {"radius 99", [](Collect& c) { c.Shelf.Radius = 99; },
       [](Collect& c) { c.Shelf.Radius = 40; }},
      {"radius 3", [](Collect& c) { c.Shelf.Radius = 3; },
       [](Collect& c) { c.Shelf.Radius = 10; }},
      {"hover -5", [](Collect& c) { c.Shelf.HoverDelay = -5; },
       [](Collect& c) { c.Shelf.HoverDelay = 0; }},
      {"hover 5000", [](Collect& c) { c.Shelf.HoverDelay = 5000; },
       [](Collect& c) { c.Shelf.HoverDelay = 1000; }},
      {"displays", [](Collect& c) { c.Shelf.Displays = "All"; }, [](Collect&) {}},
      {"displays main", [](Collect& c) { c.Shelf.Displays = "main"; },
       [](Collect& c) { c.Shelf.Displays = "main"; }},
      {"duplicates", [](Collect& c) { c.Duplicates = "merge"; }, [](Collect&) {}},
      {"duplicates ask", [](Collect& c) { c.Duplicates = "ask"; },
       [](Collect& c) { c.Duplicates = "ask"; }},
  };
  for (const auto& c : kCases) {
    Collect got = DefaultCollect();
    c.in(got);
    internal::NormalizeCollect(got);
    Collect want = DefaultCollect();
    c.want(want);
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(CollectTest, ShelfTabs) {
  Collect c = DefaultCollect();
  ShelfTabs clash{.Library = "L1",
                  .Filters = {Filter("a", "note", "x"), Filter("a", "tag", "t")},
                  .Focus = ""};
  ShelfTabs many{.Library = "L2", .Filters = {}, .Focus = "f14"};
  for (int i = 0; i < 15; ++i) {
    many.Filters.push_back(Filter(core::Sprintf("f%d", i), "folder", "r"));
  }
  ShelfTabs focus{.Library = "L3",
                  .Filters = {Filter("keep", "smart", "s"), Filter("", "tag", "t"),
                              Filter("noref", "tag", "")},
                  .Focus = "noref"};
  ShelfTabs no_library{.Library = "", .Filters = {Filter("a", "tag", "t")}, .Focus = ""};
  c.Shelf.Tabs = {clash, many, focus, no_library};

  internal::NormalizeCollect(c);
  ASSERT_EQ(c.Shelf.Tabs.size(), 2u);
  EXPECT_EQ(c.Shelf.Tabs[0].Library, "L2");
  ASSERT_EQ(c.Shelf.Tabs[0].Filters.size(), kMaxShelfFilters);
  EXPECT_EQ(c.Shelf.Tabs[0].Filters.back().ID, "f11");
  EXPECT_EQ(c.Shelf.Tabs[0].Focus, "");  // f14 was cut
  EXPECT_EQ(c.Shelf.Tabs[1].Library, "L3");
  ASSERT_EQ(c.Shelf.Tabs[1].Filters.size(), 1u);
  EXPECT_EQ(c.Shelf.Tabs[1].Focus, "");

  Shelf s;
  EXPECT_EQ(s.TabsOf("L").Library, "L");
  EXPECT_TRUE(s.TabsOf("L").Filters.empty());
  s.SetTabs(ShelfTabs{.Library = "L", .Filters = {Filter("a", "tag", "t")}, .Focus = ""});
  s.SetTabs(ShelfTabs{.Library = "M", .Filters = {}, .Focus = "x"});
  ASSERT_EQ(s.Tabs.size(), 2u);
  EXPECT_EQ(s.TabsOf("L").Filters.size(), 1u);
  s.SetTabs(ShelfTabs{.Library = "L", .Filters = {}, .Focus = ""});
  ASSERT_EQ(s.Tabs.size(), 1u);
  EXPECT_EQ(s.Tabs[0].Library, "M");
  s.SetTabs(s.Tabs[0]);  // an element of the list itself
  EXPECT_EQ(s.Tabs.size(), 1u);
}

TEST(CollectTest, WatchNormalisation) {
  Collect c = DefaultCollect();
  c.Watch = {
      Folder("  /Users/me/Downloads/ ", "L", "ask"),
      Folder("/Users/me/Downloads", "L", "Ask"),
      Folder("/Users/me/Downloads", "M", "later"),
      Folder("", "L"),
      Folder(" . ", "L"),
      Folder("/a//b/../c", ""),
  };
  internal::NormalizeCollect(c);
  ASSERT_EQ(c.Watch.size(), 3u);
  EXPECT_EQ(c.Watch[0].Path, "/Users/me/Downloads");
  EXPECT_EQ(c.Watch[0].Mode, "ask");
  EXPECT_TRUE(c.Watch[0].Asks());
  EXPECT_EQ(c.Watch[1].Library, "M");
  EXPECT_EQ(c.Watch[1].Mode, "");
  EXPECT_EQ(c.Watch[2].Path, "/a/c");
}

TEST(CollectTest, WatchChangers) {
  Collect c;
  c.Watch = {Folder("/d", ""), Folder("/e", "M")};

  // A path known only without a library: that record changes and keeps no library.
  c.SetWatch("L", "/d", [](WatchFolder& w) { w.Subfolders = true; });
  ASSERT_EQ(c.Watch.size(), 2u);
  EXPECT_TRUE(c.Watch[0].Subfolders);
  EXPECT_EQ(c.Watch[0].Library, "");

  // A new path gets a new folder that asks.
  c.SetWatch("L", "/f", [](WatchFolder& w) { w.Paused = true; });
  ASSERT_EQ(c.Watch.size(), 3u);
  EXPECT_EQ(c.Watch[2].Library, "L");
  EXPECT_EQ(c.Watch[2].Mode, "ask");
  EXPECT_TRUE(c.Watch[2].Paused);

  EXPECT_EQ(c.WatchOf("L").size(), 2u);  // its own and the one without a library
  EXPECT_EQ(c.WatchOf("M").size(), 2u);

  EXPECT_TRUE(c.AdoptWatch("L"));
  EXPECT_EQ(c.Watch[0].Library, "L");
  EXPECT_FALSE(c.AdoptWatch("L"));
  EXPECT_FALSE(c.AdoptWatch(""));

  // Adopting merges a folder that the library already watches.
  Collect dup;
  dup.Watch = {Folder("/d", "L", "ask"), Folder("/d", "")};
  EXPECT_TRUE(dup.AdoptWatch("L"));
  ASSERT_EQ(dup.Watch.size(), 1u);
  EXPECT_EQ(dup.Watch[0].Mode, "ask");

  Collect rm;
  rm.Watch = {Folder("/d", "L"), Folder("/d", ""), Folder("/d", "M"), Folder("/x", "L")};
  rm.RemoveWatch("L", "/d");
  ASSERT_EQ(rm.Watch.size(), 2u);
  EXPECT_EQ(rm.Watch[0].Library, "M");
  EXPECT_EQ(rm.Watch[1].Path, "/x");
}

}  // namespace
}  // namespace lumbra::settings
