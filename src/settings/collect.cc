#include "settings/collect.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "core/paths.h"
#include "settings/text.h"
#include "vivarorer/shortcuts/defaults.h"

namespace lumbra::settings {
namespace {

// This application's id in the family's tables.
constexpr std::string_view kAppID = "lumbra";

// Of several folders with the same library and path only the first stays.
void DropDuplicateWatches(std::vector<WatchFolder>& watch) {
  std::set<std::pair<std::string, std::string>> seen;
  std::erase_if(watch, [&](const WatchFolder& w) {
    return !seen.insert({w.Library, w.Path}).second;
  });
}

// The tabs record with its filters checked: empty ids and refs, unknown
// kinds and repeated ids dropped, at most kMaxShelfFilters kept, and a focus
// on a filter that is gone cleared.
void NormalizeTabs(ShelfTabs& tabs) {
  std::vector<ShelfFilter> kept;
  std::set<std::string> ids;
  for (const ShelfFilter& f : tabs.Filters) {
    bool repeated = !ids.insert(f.ID).second;
    if (repeated || f.ID.empty() || f.Ref.empty()) continue;
    if (f.Kind != "folder" && f.Kind != "tag" && f.Kind != "smart") continue;
    kept.push_back(f);
  }
  if (kept.size() > kMaxShelfFilters) kept.resize(kMaxShelfFilters);
  tabs.Filters = std::move(kept);
  bool focus_kept = std::any_of(tabs.Filters.begin(), tabs.Filters.end(),
                                [&](const ShelfFilter& f) { return f.ID == tabs.Focus; });
  if (!focus_kept) tabs.Focus.clear();
}

void NormalizeShelf(Shelf& s) {
  s.HoverDelay = std::clamp<int64_t>(s.HoverDelay, 0, 1000);
  s.Displays = OneOf(s.Displays, {"builtin", "all", "main"}, "builtin");
  if (s.Opacity == 0) s.Opacity = 100;
  s.Opacity = std::clamp<int64_t>(s.Opacity, 60, 100);
  s.Blur = s.Blur > 0 ? 100 : 0;
  if (s.Radius == 0) s.Radius = 26;
  s.Radius = std::clamp<int64_t>(s.Radius, 10, 40);
  for (ShelfTabs& tabs : s.Tabs) NormalizeTabs(tabs);
  std::erase_if(s.Tabs, [](const ShelfTabs& t) {
    return t.Library.empty() || t.Filters.empty();
  });
}

void NormalizeWatch(std::vector<WatchFolder>& watch) {
  for (WatchFolder& w : watch) {
    w.Path = core::CleanPath(TrimSpace(w.Path));
    if (w.Mode != "ask") w.Mode.clear();
  }
  std::erase_if(watch, [](const WatchFolder& w) {
    return w.Path.empty() || w.Path == ".";
  });
  DropDuplicateWatches(watch);
}

// The decimal integer of text as a signed number may be written ("+5",
// "-0", "05"), or nothing.
std::optional<int64_t> Atoi(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
}

}  // namespace

const std::vector<Shortcut>& DefaultShortcuts() {
  static const std::vector<Shortcut> table = [] {
    const auto family = vivarorer::shortcuts::DefaultsOf(kAppID);
    auto keys_of = [&](std::string_view id) -> std::string {
      for (const auto& s : family) {
        if (s.ID == id) return s.Keys;
      }
      return "";
    };
    std::string area = keys_of("captureArea");
    if (area.empty()) area = "Option+Shift+Command+4";
    std::string record = keys_of("captureRecord");
    if (record.empty()) record = "Option+Shift+Command+5";
    return std::vector<Shortcut>{
        {.ID = "quickCollect", .Keys = keys_of("quickCollect"), .Enabled = false},
        {.ID = "captureArea", .Keys = area, .Enabled = true},
        {.ID = "captureWindow", .Keys = keys_of("captureWindow"), .Enabled = false},
        {.ID = "captureRecord", .Keys = record, .Enabled = true},
    };
  }();
  return table;
}

bool WatchFolder::Asks() const { return Mode == "ask"; }

ShelfTabs Shelf::TabsOf(std::string_view library_id) const {
  for (const ShelfTabs& t : Tabs) {
    if (t.Library == library_id) return t;
  }
  ShelfTabs tabs;
  tabs.Library = std::string(library_id);
  return tabs;
}

void Shelf::SetTabs(const ShelfTabs& tabs) {
  ShelfTabs copy = tabs;  // tabs may be an element of Tabs
  std::erase_if(Tabs, [&](const ShelfTabs& t) { return t.Library == copy.Library; });
  if (!copy.Filters.empty() || !copy.Focus.empty()) Tabs.push_back(std::move(copy));
}

settings::Shortcut Collect::Shortcut(std::string_view id) const {
  for (const settings::Shortcut& s : Shortcuts) {
    if (s.ID == id) return s;
  }
  for (const settings::Shortcut& s : DefaultShortcuts()) {
    if (s.ID == id) return s;
  }
  settings::Shortcut none;
  none.ID = std::string(id);
  return none;
}

bool Collect::ClipAsBadge() const { return ClipboardStyle == "badge"; }

bool Collect::MergeDuplicates() const { return Duplicates != "ask"; }

int64_t Collect::CooldownMinutes() const {
  std::optional<int64_t> n = Atoi(WatchCooldown);
  if (!n || (*n != 0 && *n != 2 && *n != 5 && *n != 10)) return 2;
  return *n;
}

std::chrono::minutes Collect::Cooldown() const {
  return std::chrono::minutes(CooldownMinutes());
}

std::vector<WatchFolder> Collect::WatchOf(std::string_view library_id) const {
  std::vector<WatchFolder> out;
  for (const WatchFolder& w : Watch) {
    if (w.Library == library_id || w.Library.empty()) out.push_back(w);
  }
  return out;
}

void Collect::SetShortcut(const settings::Shortcut& record) {
  settings::Shortcut copy = record;  // record may be an element of Shortcuts
  std::erase_if(Shortcuts, [&](const settings::Shortcut& s) { return s.ID == copy.ID; });
  Shortcuts.push_back(std::move(copy));
  std::stable_sort(Shortcuts.begin(), Shortcuts.end(),
                   [](const settings::Shortcut& a, const settings::Shortcut& b) {
                     return a.ID < b.ID;
                   });
}

void Collect::SetCooldown(int64_t minutes) {
  WatchCooldown = minutes == 2 ? "" : std::to_string(minutes);
}

void Collect::SetWatch(std::string_view library_view, std::string_view path_view,
                       const std::function<void(WatchFolder&)>& change) {
  // The arguments may point into Watch itself, which may grow below.
  const std::string library_id(library_view), path(path_view);
  auto find = [&](std::string_view library) {
    return std::find_if(Watch.begin(), Watch.end(), [&](const WatchFolder& w) {
      return w.Path == path && w.Library == library;
    });
  };
  auto it = find(library_id);
  if (it == Watch.end()) it = find("");
  if (it == Watch.end()) {
    WatchFolder added;
    added.Path = path;
    added.Library = library_id;
    added.Mode = "ask";
    Watch.push_back(std::move(added));
    it = Watch.end() - 1;
  }
  if (change) change(*it);
}

void Collect::RemoveWatch(std::string_view library_view, std::string_view path_view) {
  // The arguments may point into Watch itself: copy them before erasing.
  const std::string library_id(library_view), path(path_view);
  std::erase_if(Watch, [&](const WatchFolder& w) {
    return w.Path == path && (w.Library == library_id || w.Library.empty());
  });
}

bool Collect::AdoptWatch(std::string_view library_id) {
  if (library_id.empty()) return false;
  bool adopted = false;
  for (WatchFolder& w : Watch) {
    if (w.Library.empty()) {
      w.Library = std::string(library_id);
      adopted = true;
    }
  }
  if (adopted) DropDuplicateWatches(Watch);
  return adopted;
}

Collect DefaultCollect() {
  Collect c;
  c.MenuBarIcon = true;
  c.MenuBarAlert = true;
  c.MenuBarAgent = true;
  c.Shot.Format = "png";
  c.Shot.Tag = true;
  c.Rec.FPS = 30;
  c.Rec.Codec = "hevc";
  c.Shelf.Hover = true;
  c.Shelf.HoverDelay = 200;
  c.Shelf.Drop = true;
  c.Shelf.Displays = "builtin";
  c.Shelf.Opacity = 100;
  c.Shelf.Radius = 26;
  return c;
}

namespace internal {

void NormalizeCollect(Collect& c) {
  c.Shot.Format = OneOf(c.Shot.Format, {"png", "jpg"}, "png");
  if (c.Rec.FPS != 30 && c.Rec.FPS != 60) c.Rec.FPS = 30;
  c.Rec.Codec = OneOf(c.Rec.Codec, {"hevc", "h264"}, "hevc");
  NormalizeShelf(c.Shelf);
  c.Duplicates = OneOf(c.Duplicates, {"ask"});
  NormalizeWatch(c.Watch);
  if (!c.WatchCooldown.empty()) {
    int64_t minutes = c.CooldownMinutes();
    c.WatchCooldown = minutes == 2 ? "" : std::to_string(minutes);
  }
}

}  // namespace internal
}  // namespace lumbra::settings
