#include "settings/document.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/timeutil.h"

namespace lumbra::settings {
namespace {

std::string ReadTestdata(const std::string& name) {
  std::ifstream in(std::string(LUMBRA_TESTDATA) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

std::string MustEncode(const Settings& s) {
  auto text = Encode(s);
  EXPECT_TRUE(text.has_value()) << text.error().Message();
  return text.value_or("");
}

core::Time Time(std::string_view text) { return core::ParseRFC3339(text).value(); }

TEST(DefaultsTest, EverySection) {
  Settings d = Defaults();
  EXPECT_EQ(d.General, General{});
  Appearance look;
  look.Theme = "system";
  look.Scale = 1.0;
  EXPECT_EQ(d.Appearance, look);
  EXPECT_EQ(d.Network, Network{});
  EXPECT_EQ(d.Models, Models{});
  EXPECT_EQ(d.Engine, Engine{});
  EXPECT_EQ(d.Import, Import{});
  EXPECT_EQ(d.Setup, settings::Setup{});
  EXPECT_EQ(d.Media, Media{});
  EXPECT_EQ(d.Family, Family{});
  EXPECT_FALSE(d.Family.Joined());
  EXPECT_EQ(d.Sounds, Sounds{});
  EXPECT_EQ(d.Updates, Updates{});
  EXPECT_EQ(d.Library, Library{});
  EXPECT_EQ(d.Browse, Browse{});
  EXPECT_EQ(d.AI, AI{});
  EXPECT_EQ(d.Collect, DefaultCollect());
  EXPECT_EQ(d.Web, DefaultWeb());
  EXPECT_TRUE(d.Web.Snapshot && d.Web.FullPage && d.Web.AutoCapture);
  EXPECT_FALSE(d.Web.PDF || d.Web.DownloadVideos);
  EXPECT_EQ(d.API, API{});
  EXPECT_EQ(d.Plugins, Plugins{});
  EXPECT_EQ(d.MCP, MCP{});
  EXPECT_EQ(d.Keymap, Keymap{});
  EXPECT_EQ(d.Reading, Reading{});

  // The defaults already satisfy every rule.
  Settings normal = d;
  internal::Normalize(normal);
  EXPECT_EQ(normal, d);
}

TEST(EncodeTest, DefaultsText) {
  EXPECT_EQ(MustEncode(Defaults()), ReadTestdata("defaults.json"));
}

TEST(EncodeTest, OmissionsAndOrder) {
  Settings s = Defaults();
  s.Sounds.Volume = -1;
  s.Updates.AutoCheck = false;
  s.Reading.Size = 12;
  s.Browse.ListWidths = {{"size", 0.1f}, {"name", 212.5f}};
  s.Browse.PlayerVolume = 0.0;  // present, so written
  s.Collect.ClipQuiet = ClipQuiet{.Key = "k", .Ended = 0, .Silent = false};
  s.Library.Backups.push_back(LibraryBackup{});
  s.Library.Backups[0].Library = "L";
  std::string text = MustEncode(s);

  // Sections and fields in record order; zero values left out where marked.
  auto pos = [&](std::string_view needle) { return text.find(needle); };
  EXPECT_LT(pos("\"family\""), pos("\"sounds\""));
  EXPECT_LT(pos("\"sounds\""), pos("\"updates\""));
  EXPECT_LT(pos("\"updates\""), pos("\"library\""));
  EXPECT_LT(pos("\"keymap\""), pos("\"reading\""));
  EXPECT_NE(pos("\"sounds\": {\n    \"on\": false,\n    \"volume\": -1\n  }"), std::string::npos);
  EXPECT_NE(pos("\"updates\": {\n    \"autoCheck\": false\n  }"), std::string::npos);
  EXPECT_NE(pos("\"listWidths\": {\n      \"name\": 212.5,\n      \"size\": 0.1\n    }"),
            std::string::npos);
  EXPECT_NE(pos("\"playerVolume\": 0"), std::string::npos);
  EXPECT_NE(pos("\"clipQuiet\": {\n      \"key\": \"k\"\n    }"), std::string::npos);
  EXPECT_NE(pos("\"backups\": [\n      {\n        \"library\": \"L\"\n      }\n    ]"),
            std::string::npos);
  EXPECT_EQ(pos("lastOk"), std::string::npos);
  EXPECT_NE(text.back(), '\n');

  // An all-zero section disappears and reads back as the same zero section.
  Settings zero = s;
  zero.Sounds = {};
  zero.Updates = {};
  zero.Reading = {};
  std::string zero_text = MustEncode(zero);
  for (const char* key : {"\"sounds\"", "\"updates\"", "\"reading\""}) {
    EXPECT_EQ(zero_text.find(key), std::string::npos) << key;
  }
  auto [back, err] = Parse(zero_text);
  EXPECT_FALSE(err.has_value());
  EXPECT_EQ(back, zero);
}

TEST(EncodeTest, JoinWithoutKeysSurvivesTheStoredText) {
  Settings s = Defaults();
  s.Family.Follow.emplace();  // joined, following no key yet
  std::string text = MustEncode(s);
  EXPECT_NE(text.find("\"family\": {\n    \"follow\": {}\n  }"), std::string::npos) << text;
  auto [back, err] = Parse(text);
  ASSERT_FALSE(err.has_value());
  EXPECT_TRUE(back.Family.Joined());
  EXPECT_EQ(back, s);
}

TEST(StoredTextTest, UnknownMembersAreWrittenBack) {
  struct Case {
    const char* name;
    const char* stored;
    std::function<void(Settings&)> change;
    const char* pointer;  // where the member must be after the write
    const char* want;     // its JSON text; nullptr: it must be gone
  };
  const Case kCases[] = {
      {"top level", R"({"future": {"x": 1}})", nullptr, "/future", R"({"x":1})"},
      {"in a section", R"({"appearance": {"glow": true, "theme": "dark"}})",
       [](Settings& s) { s.Appearance.Theme = "light"; }, "/appearance/glow", "true"},
      {"section keys in another case", R"({"APPEARANCE": {"Theme": "dark", "glow": 2}})",
       nullptr, "/appearance/glow", "2"},
      {"in a nested record", R"({"collect": {"shelf": {"wobble": [1, 2]}}})",
       [](Settings& s) { s.Collect.Shelf.Pill = true; }, "/collect/shelf/wobble", "[1,2]"},
      {"in a section that is all zero", R"({"sounds": {"chime": "bell"}})", nullptr,
       "/sounds/chime", R"("bell")"},
      {"known key in another case is not repeated", R"({"library": {"Current": "/a"}})",
       nullptr, "/library/Current", nullptr},
      {"in an optional record", R"({"collect": {"clipQuiet": {"key": "k", "mood": 1}}})",
       nullptr, "/collect/clipQuiet/mood", "1"},
      {"in a removed optional record", R"({"collect": {"clipQuiet": {"key": "k", "mood": 1}}})",
       [](Settings& s) { s.Collect.ClipQuiet.reset(); }, "/collect/clipQuiet", nullptr},
      {"in a list element", R"({"library": {"recent": [{"path": "/a", "pinned": true}]}})",
       nullptr, "/library/recent/0/pinned", nullptr},
  };
  for (const auto& c : kCases) {
    internal::StoredText stored = internal::ParseStored(c.stored);
    ASSERT_FALSE(stored.error.has_value()) << c.name << ": " << stored.error->Message();
    Settings s = stored.doc;
    if (c.change) c.change(s);
    internal::Normalize(s);
    auto text = internal::EncodeKeeping(s, stored.unknown);
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error().Message();

    auto json = core::ParseJSON(*text);
    ASSERT_TRUE(json.has_value()) << c.name;
    const auto pointer = core::Json::json_pointer(c.pointer);
    if (c.want == nullptr) {
      EXPECT_FALSE(json->contains(pointer)) << c.name << "\n" << *text;
    } else {
      ASSERT_TRUE(json->contains(pointer)) << c.name << "\n" << *text;
      EXPECT_EQ(core::EncodeJSON(json->at(pointer)), c.want) << c.name;
    }
    // The written text reads back as the same document, and keeps the
    // members again.
    internal::StoredText back = internal::ParseStored(*text);
    EXPECT_FALSE(back.error.has_value()) << c.name;
    EXPECT_EQ(back.doc, s) << c.name;
    EXPECT_EQ(internal::EncodeKeeping(back.doc, back.unknown).value_or(""), *text) << c.name;
  }
}

TEST(EncodeTest, HTMLCharactersAreEscaped) {
  Settings s = Defaults();
  s.Library.Current = "/Users/me/<A&B>";
  EXPECT_NE(MustEncode(s).find("\"current\": \"/Users/me/\\u003cA\\u0026B\\u003e\""),
            std::string::npos);
}

// A document with a value in every kind of field.
Settings Full() {
  Settings s = Defaults();
  s.General.Language = "en";
  s.Appearance.Accent = "#aabbcc";
  s.Appearance.ClosedSections = {"tags", "boards"};
  s.Appearance.SidebarWidth = 210.5;
  s.Network = {.Proxy = "direct", .HFEndpoints = "https://a.example https://b.example"};
  s.Models.Root = "/Volumes/Models";
  s.Models.AutoUnload = -1;
  s.Engine.MemoryBudgetGB = 12.75;
  s.Setup.Tour = 1;
  s.Family.SetFollow("network.proxy", false);
  s.Family.Conflicts = std::map<std::string, std::string>{{"models.root", "/m"}};
  s.Sounds.On = true;
  s.Sounds.Done = "chime";
  s.Updates.LastCheck = Time("2024-03-05T06:07:08.123456789Z");
  s.Updates.AutoCheck = true;
  s.Library.Touch("id", "Main", "/lib/Main.lumbralib", Time("2024-01-01T00:00:00.5Z"));
  s.Library.SetTrust("id", "/lib/Main.lumbralib", true, Time("2024-01-02T00:00:00Z"));
  s.Library.SetMirror("id", LibraryMirror{.Library = "id", .Path = "/m", .KeepDropped = true});
  s.Library.UpdateBackup("id", [](LibraryBackup& b) {
    b.On = true;
    b.LastSize = int64_t{1} << 40;
    b.LastOK = core::FromUnixMilli(1700000000123);
  });
  s.Browse.CollapsedFolders = {{"lib", {"f1", "f2"}}, {"empty", {}}};
  s.Browse.ListOrder = {"name", "size"};
  s.Browse.PlayerVolume = 0.35;
  s.Browse.ThumbSize = 180;
  s.AI.AutoAcceptMin = 0.8;
  s.Collect.SetShortcut(Shortcut{.ID = "captureArea", .Keys = "Command+1", .Enabled = true,
                                 .EnabledAt = Time("2024-02-02T02:02:02Z")});
  s.Collect.SetWatch("id", "/Users/me/Downloads", [](WatchFolder& w) {
    w.LastSeen = core::FromUnixMilli(1700000000000);
  });
  s.Collect.ClipQuiet = ClipQuiet{.Key = "k", .Ended = 3, .Silent = true};
  s.Collect.Shelf.SetTabs(ShelfTabs{
      .Library = "id",
      .Filters = {ShelfFilter{.ID = "a", .Kind = "tag", .Ref = "t", .Name = "T", .Seen = "s"}},
      .Focus = "a"});
  s.API = {.Enabled = true, .Chosen = true, .Port = 5000};
  s.Plugins.VersionsKept = 10;
  s.MCP.Write = true;
  s.Keymap.Keys = {{"zoom.in", "Command+="}, {"close", "Command+W"}};
  s.Reading.Paper = "sepia";
  return s;
}

TEST(ParseTest, RoundTrip) {
  Settings full = Full();
  internal::Normalize(full);
  std::string text = MustEncode(full);
  auto [back, err] = Parse(text);
  ASSERT_FALSE(err.has_value()) << err->Message();
  EXPECT_EQ(back, full) << text;
  EXPECT_EQ(MustEncode(back), text);
}

TEST(ParseTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool error;
    std::function<void(Settings&)> want;  // applied to Defaults()
  };
  const Case kCases[] = {
      {"empty", "", false, [](Settings&) {}},
      {"empty object", "{}", false, [](Settings&) {}},
      {"null", "null", false, [](Settings&) {}},
      {"not JSON", "{\"general\": ", true, [](Settings&) {}},
      {"not an object", "[1, 2]", true, [](Settings&) {}},
      {"keys in any case", R"({"APPEARANCE": {"Theme": "dark", "reduceMOTION": true}})", false,
       [](Settings& s) {
         s.Appearance.Theme = "dark";
         s.Appearance.ReduceMotion = true;
       }},
      {"nested defaults kept", R"({"collect": {"shelf": {"hover": false}}})", false,
       [](Settings& s) { s.Collect.Shelf.Hover = false; }},
      {"null keeps a value", R"({"appearance": {"theme": null}, "browse": {"listOrder": null}})",
       false, [](Settings&) {}},
      {"unknown keys", R"({"future": {"x": 1}, "web": {"pdf": true, "sparkle": 1}})", false,
       [](Settings& s) { s.Web.PDF = true; }},
      {"time with offset", R"({"updates": {"lastCheck": "2024-05-01T10:00:00.5+02:00"}})", false,
       [](Settings& s) { s.Updates.LastCheck = Time("2024-05-01T08:00:00.5Z"); }},
      {"zero time", R"({"updates": {"lastCheck": "0001-01-01T00:00:00Z", "seenNotes": "1.2"}})",
       false, [](Settings& s) { s.Updates.SeenNotes = "1.2"; }},
      {"bad time", R"({"updates": {"lastCheck": "yesterday", "seenNotes": "1.2"}})", true,
       [](Settings& s) { s.Updates.SeenNotes = "1.2"; }},
      {"time out of range", R"({"updates": {"lastCheck": "0001-01-02T00:00:00Z"}})", true,
       [](Settings&) {}},
      {"wrong type keeps the rest",
       R"({"appearance": {"scale": "big", "theme": "dark"}, "api": {"port": 8080}})", true,
       [](Settings& s) {
         s.Appearance.Theme = "dark";
         s.API.Port = 8080;
       }},
      {"fraction for an integer", R"({"collect": {"recording": {"fps": 1.5, "mic": true}}})",
       true, [](Settings& s) { s.Collect.Rec.Mic = true; }},
      {"integer too large", R"({"api": {"port": 18446744073709551615}})", true,
       [](Settings&) {}},
      {"number too large", R"({"engine": {"memoryBudgetGB": 1e400}})", true, [](Settings&) {}},
      {"float32 out of range", R"({"browse": {"listWidths": {"a": 1e39, "b": 2}}})", true,
       [](Settings& s) { s.Browse.ListWidths = {{"b", 2.0f}}; }},
      {"bad list element", R"({"browse": {"listOrder": ["a", 3, "b"]}})", true,
       [](Settings& s) { s.Browse.ListOrder = {"a", "b"}; }},
      {"object for a list", R"({"library": {"windows": {"a": 1}}})", true, [](Settings&) {}},
      {"optional record", R"({"collect": {"clipQuiet": {"key": "k", "ended": 2}}})", false,
       [](Settings& s) { s.Collect.ClipQuiet = ClipQuiet{.Key = "k", .Ended = 2, .Silent = false}; }},
      {"follow map", R"({"family": {"follow": {}}})", false,
       [](Settings& s) { s.Family.Follow.emplace(); }},
  };
  for (const auto& c : kCases) {
    auto [got, err] = Parse(c.text);
    EXPECT_EQ(err.has_value(), c.error) << c.name << (err ? ": " + err->Message() : "");
    Settings want = Defaults();
    c.want(want);
    EXPECT_EQ(got, want) << c.name << "\n" << MustEncode(got);
  }
}

TEST(ParseTest, OlderDocumentKeepsWhatItUnderstood) {
  auto [s, err] = Parse(ReadTestdata("older.json"));
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->Message(),
            "json: cannot unmarshal number into library.recent[1].openedAt of type time");
  internal::Normalize(s);

  EXPECT_EQ(s.General.Language, "zh-Hans");
  EXPECT_EQ(s.Appearance.Theme, "dark");
  EXPECT_EQ(s.Appearance.Accent, "blue");
  EXPECT_EQ(s.Appearance.Scale, 1.25);
  EXPECT_EQ(s.Network.Proxy, "socks5://127.0.0.1:1080");
  EXPECT_EQ(s.Library.Current, "/Users/me/Main.lumbralib");
  ASSERT_EQ(s.Library.Recent.size(), 2u);
  EXPECT_EQ(s.Library.Recent[0].OpenedAt, Time("2023-11-02T09:15:00Z"));
  EXPECT_EQ(s.Library.Recent[1].Path, "/Volumes/Disk/Old.lumbralib");
  EXPECT_EQ(s.Library.Recent[1].OpenedAt, core::Time{});
  EXPECT_EQ(s.Library.TrashDays, 7);
  EXPECT_EQ(s.Library.TrustOf("01HF0A", "/Users/me/Main.lumbralib"), std::make_pair(true, true));
  EXPECT_EQ(s.Library.Trust[0].At, Time("2023-11-02T08:16:00.25Z"));
  ASSERT_EQ(s.Library.Backups.size(), 1u);
  EXPECT_EQ(s.Library.Backups[0].Every, "week");
  EXPECT_EQ(s.Library.Backups[0].Keep, 5);  // "ten" was not a number
  EXPECT_EQ(s.Library.Backups[0].LastSize, 123456789012);
  ASSERT_EQ(s.Collect.Watch.size(), 1u);
  EXPECT_EQ(s.Collect.Watch[0].Library, "01HF0A");
  EXPECT_EQ(s.Collect.WatchCooldown, "");
  EXPECT_EQ(s.Collect.Shelf.Opacity, 80);
  EXPECT_TRUE(s.Collect.Shelf.Hover);
  EXPECT_EQ(s.Collect.Duplicates, "ask");
  EXPECT_EQ(s.Browse.ListWidths, (std::map<std::string, float>{{"name", 212.5f}}));
  EXPECT_EQ(s.Browse.Layout, "masonry");
  // Sections the older build did not write take their defaults.
  EXPECT_EQ(s.Web, DefaultWeb());
  EXPECT_EQ(s.Models, Models{});
  EXPECT_EQ(s.Collect.Rec, DefaultCollect().Rec);

  std::string text = MustEncode(s);
  for (const char* gone : {"telemetry", "glow", "pinned", "\"size\""}) {
    EXPECT_EQ(text.find(gone), std::string::npos) << gone;
  }
}

TEST(NormalizeTest, FieldRules) {
  struct Case {
    const char* name;
    std::function<void(Settings&)> in;
    std::function<void(Settings&)> want;  // both applied to Defaults()
  };
  const Case kCases[] = {
      {"scale 0", [](Settings& s) { s.Appearance.Scale = 0; },
       [](Settings& s) { s.Appearance.Scale = 0.8; }},
      {"scale 7", [](Settings& s) { s.Appearance.Scale = 7; },
       [](Settings& s) { s.Appearance.Scale = 1.5; }},
      {"language untouched", [](Settings& s) { s.General.Language = " EN "; },
       [](Settings& s) { s.General.Language = " EN "; }},
      {"autoUnload -9", [](Settings& s) { s.Models.AutoUnload = -9; },
       [](Settings& s) { s.Models.AutoUnload = -1; }},
      {"memory budget", [](Settings& s) { s.Engine.MemoryBudgetGB = -2; }, [](Settings&) {}},
      {"ytdlp", [](Settings& s) { s.Import.YtDlp = " /bin/yt-dlp "; },
       [](Settings& s) { s.Import.YtDlp = "/bin/yt-dlp"; }},
      {"pack", [](Settings& s) { s.Setup.Pack = "Vision"; }, [](Settings&) {}},
      {"pack vision", [](Settings& s) { s.Setup.Pack = "vision"; },
       [](Settings& s) { s.Setup.Pack = "vision"; }},
      {"ffmpeg blank",
       [](Settings& s) {
         s.Media.FFmpeg = "  ";
         s.Media.Origin = "brew";
         s.Media.ProxyCacheMB = -1;
       },
       [](Settings&) {}},
      {"ffmpeg kept",
       [](Settings& s) {
         s.Media.FFmpeg = " /opt/ffmpeg";
         s.Media.Origin = "brew";
       },
       [](Settings& s) {
         s.Media.FFmpeg = "/opt/ffmpeg";
         s.Media.Origin = "brew";
       }},
      {"thumb size small", [](Settings& s) { s.Browse.ThumbSize = 50; },
       [](Settings& s) { s.Browse.ThumbSize = 96; }},
      {"thumb size large", [](Settings& s) { s.Browse.ThumbSize = 500; },
       [](Settings& s) { s.Browse.ThumbSize = 360; }},
      {"beside width", [](Settings& s) { s.Browse.BesideWidth = -1; }, [](Settings&) {}},
      {"thumb back", [](Settings& s) { s.Browse.ThumbBack = "grey"; }, [](Settings&) {}},
      {"thumb back checker", [](Settings& s) { s.Browse.ThumbBack = "checker"; },
       [](Settings& s) { s.Browse.ThumbBack = "checker"; }},
      {"layout not normalised", [](Settings& s) { s.Browse.Layout = "Tiles"; },
       [](Settings& s) { s.Browse.Layout = "Tiles"; }},
      {"ai words",
       [](Settings& s) {
         s.AI.Transcribe = "yes";
         s.AI.Describe = "on";
         s.AI.Summarize = "OFF";
       },
       [](Settings& s) { s.AI.Describe = "on"; }},
      {"auto accept 1.7", [](Settings& s) { s.AI.AutoAcceptMin = 1.7; },
       [](Settings& s) { s.AI.AutoAcceptMin = 1; }},
      {"auto accept -1", [](Settings& s) { s.AI.AutoAcceptMin = -1; }, [](Settings&) {}},
      {"port kept", [](Settings& s) { s.API.Port = 70000; },
       [](Settings& s) { s.API.Port = 70000; }},
      {"versions 5", [](Settings& s) { s.Plugins.VersionsKept = 5; }, [](Settings&) {}},
      {"versions 7", [](Settings& s) { s.Plugins.VersionsKept = 7; }, [](Settings&) {}},
      {"versions -1", [](Settings& s) { s.Plugins.VersionsKept = -1; },
       [](Settings& s) { s.Plugins.VersionsKept = -1; }},
      {"reading size 5", [](Settings& s) { s.Reading.Size = 5; },
       [](Settings& s) { s.Reading.Size = 10; }},
      {"reading size 40", [](Settings& s) { s.Reading.Size = 40; },
       [](Settings& s) { s.Reading.Size = 32; }},
      {"reading size -3", [](Settings& s) { s.Reading.Size = -3; },
       [](Settings& s) { s.Reading.Size = 10; }},
      {"reading words",
       [](Settings& s) {
         s.Reading.Paper = "Sepia";
         s.Reading.Leading = "loose";
         s.Reading.Width = "huge";
       },
       [](Settings& s) { s.Reading.Leading = "loose"; }},
      {"shared values",
       [](Settings& s) {
         s.Models.Root = " /m ";
         s.Network.Proxy = " direct ";
         s.Network.HFEndpoints = " auto ";
       },
       [](Settings& s) {
         s.Models.Root = "/m";
         s.Network.Proxy = "direct";
       }},
      {"trash days 14", [](Settings& s) { s.Library.TrashDays = 14; }, [](Settings&) {}},
      {"collect opacity", [](Settings& s) { s.Collect.Shelf.Opacity = 30; },
       [](Settings& s) { s.Collect.Shelf.Opacity = 60; }},
      {"family maps untouched",
       [](Settings& s) { s.Family.Conflicts = std::map<std::string, std::string>{{"x", " y "}}; },
       [](Settings& s) { s.Family.Conflicts = std::map<std::string, std::string>{{"x", " y "}}; }},
  };
  for (const auto& c : kCases) {
    Settings got = Defaults();
    c.in(got);
    internal::Normalize(got);
    Settings want = Defaults();
    c.want(want);
    EXPECT_EQ(got, want) << c.name << "\n" << MustEncode(got);
  }
}

TEST(NormalizeTest, Idempotent) {
  Settings messy = Full();
  messy.Appearance.Accent = " ABC ";
  messy.Appearance.Scale = 1.17;
  messy.Collect.Watch.push_back(WatchFolder{.Path = " /Users/me/Downloads/ ", .Library = "id"});
  messy.Collect.WatchCooldown = "05";
  messy.Library.Backups.push_back(LibraryBackup{});
  messy.Network.HFEndpoints = "https://a.example/ https://a.example//";
  internal::Normalize(messy);
  Settings twice = messy;
  internal::Normalize(twice);
  EXPECT_EQ(twice, messy);
  EXPECT_EQ(messy.Collect.Watch.size(), 1u);
  EXPECT_EQ(messy.Network.HFEndpoints, "https://a.example");
}

TEST(StoredTextTest, DeeplyNestedUnknownMemberIsReportedNotKept) {
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  internal::StoredText stored =
      internal::ParseStored(R"({"web": {"pdf": true, "tree": )" + deep + R"(, "leaf": [[1]]}})");
  ASSERT_TRUE(stored.error.has_value());
  EXPECT_EQ(stored.error->Message(), "json: web.tree: nested too deeply to keep");
  EXPECT_TRUE(stored.doc.Web.PDF);
  EXPECT_EQ(stored.unknown, R"({"web":{"leaf":[[1]]}})");
}

TEST(StoredTextTest, WithoutUnknownMembersEncodeIsUnchanged) {
  Settings full = Full();
  internal::Normalize(full);
  internal::StoredText stored = internal::ParseStored(MustEncode(full));
  EXPECT_EQ(stored.unknown, "");
  EXPECT_EQ(internal::EncodeKeeping(full, stored.unknown).value_or(""), MustEncode(full));
}

}  // namespace
}  // namespace lumbra::settings
