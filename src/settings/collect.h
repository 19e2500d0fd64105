// The section "collect" of the settings document: the menu-bar icon, global
// shortcuts, screenshot and recording options, watched folders, the clipboard
// card, the notch shelf and duplicates. The changers run inside an update
// function of the store.
#ifndef LUMBRA_SETTINGS_COLLECT_H_
#define LUMBRA_SETTINGS_COLLECT_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/timeutil.h"

namespace lumbra::settings {

// A global shortcut of the collect service.
struct Shortcut {
  std::string ID;          // "id", always written: "quickCollect", "captureArea", ...
  std::string Keys;        // "keys", always written: e.g. "Option+Shift+Command+4"; empty is none
  bool Enabled = false;    // "enabled", always written: the shortcut is registered
  core::Time EnabledAt{};  // "enabledAt", omitted when zero

  bool operator==(const Shortcut&) const = default;
};

// The shortcuts used for an id without a stored record, in the order
// "quickCollect", "captureArea", "captureWindow", "captureRecord". Built once,
// at first use, from the family's default shortcuts of this application.
const std::vector<Shortcut>& DefaultShortcuts();

struct Screenshot {
  std::string Format;     // "format", always written: "png" or "jpg"
  bool Tag = false;       // "tag", always written: tagged as screenshots
  bool Copy = false;      // "copy", omitted when empty
  bool Shadow = false;    // "shadow", omitted when empty
  bool NoBlocks = false;  // "noBlocks", omitted when empty
  bool Elements = false;  // "elements", omitted when empty
  bool NoShelf = false;   // "noShelf", omitted when empty
  std::string Folder;     // "folder", omitted when empty: library folder id
  bool KeepLast = false;  // "keepLast", omitted when empty
  std::string Preset;     // "preset", omitted when empty

  bool operator==(const Screenshot&) const = default;
};

struct Recording {
  int64_t FPS = 0;           // "fps", omitted when empty: 30 or 60
  std::string Codec;         // "codec", omitted when empty: "hevc" or "h264"
  bool Mic = false;          // "mic", omitted when empty
  std::string MicDevice;     // "micDevice", omitted when empty
  bool SystemAudio = false;  // "systemAudio", omitted when empty
  bool NoPointer = false;    // "noPointer", omitted when empty
  bool Keys = false;         // "keys", omitted when empty
  bool NoCountdown = false;  // "noCountdown", omitted when empty

  bool operator==(const Recording&) const = default;
};

// A folder watched for new files.
struct WatchFolder {
  std::string Path;         // "path", always written: cleaned lexically
  std::string Library;      // "library", omitted when empty: the library it feeds
  std::string Mode;         // "mode", omitted when empty: "ask" or empty (collect at once)
  bool Move = false;        // "move", omitted when empty
  bool Subfolders = false;  // "subfolders", always written
  bool Paused = false;      // "paused", omitted when empty
  std::string Folder;       // "folder", omitted when empty: library folder id
  core::Time LastSeen{};    // "lastSeen", omitted when zero

  // True only when Mode is exactly "ask".
  bool Asks() const;

  bool operator==(const WatchFolder&) const = default;
};

// What the clipboard card remembers about being dismissed.
struct ClipQuiet {
  std::string Key;     // "key", always written
  int64_t Ended = 0;   // "ended", omitted when empty
  bool Silent = false; // "silent", omitted when empty

  bool operator==(const ClipQuiet&) const = default;
};

// One filter tab of the shelf.
struct ShelfFilter {
  std::string ID;    // "id", always written
  std::string Kind;  // "kind", always written: "folder", "tag" or "smart"
  std::string Ref;   // "ref", always written: what it shows
  std::string Name;  // "name", omitted when empty
  std::string Seen;  // "seen", omitted when empty

  bool operator==(const ShelfFilter&) const = default;
};

// The shelf's filter tabs of one library.
struct ShelfTabs {
  std::string Library;               // "library", always written
  std::vector<ShelfFilter> Filters;  // "filters", omitted when empty: at most 12
  std::string Focus;                 // "focus", omitted when empty: the filter shown

  bool operator==(const ShelfTabs&) const = default;
};

inline constexpr size_t kMaxShelfFilters = 12;

// The notch shelf.
struct Shelf {
  bool Hover = false;             // "hover", always written
  int64_t HoverDelay = 0;         // "hoverDelay", always written: 0..1000 ms
  bool Drop = false;              // "drop", always written
  std::string Displays;           // "displays", always written: "builtin", "all" or "main"
  bool Pill = false;              // "pill", omitted when empty
  bool ShowInCaptures = false;    // "showInCaptures", omitted when empty
  int64_t Opacity = 0;            // "opacity", always written: 60..100
  int64_t Blur = 0;               // "blur", omitted when empty: 0 or 100
  int64_t Radius = 0;             // "radius", always written: 10..40
  std::vector<std::string> Tools;      // "tools", omitted when empty
  std::vector<std::string> HideTools;  // "hideTools", omitted when empty
  std::vector<ShelfTabs> Tabs;         // "tabs", omitted when empty: one per library
  std::string Library;            // "library", omitted when empty: empty is the current one

  // The tabs of that library; else a record with that library only.
  ShelfTabs TabsOf(std::string_view library_id) const;
  // Replaces the library's tabs by `tabs`, kept only when it has filters or
  // a focus.
  void SetTabs(const ShelfTabs& tabs);

  bool operator==(const Shelf&) const = default;
};

struct Collect {
  bool MenuBarIcon = false;   // "menuBarIcon", always written
  bool MenuBarAlert = false;  // "menuBarAlert", always written
  bool MenuBarAgent = false;  // "menuBarAgent", always written
  std::vector<settings::Shortcut> Shortcuts;  // "shortcuts", omitted when empty: sorted by id
  Screenshot Shot;            // "screenshot", always written
  Recording Rec;              // "recording", always written
  std::vector<WatchFolder> Watch;  // "watch", omitted when empty
  bool WatchPaused = false;   // "watchPaused", omitted when empty
  std::string WatchCooldown;  // "watchCooldown", omitted when empty: "0", "5" or "10"; empty = 2
  std::string QuickFolder;    // "quickFolder", omitted when empty
  bool NoClipboard = false;   // "noClipboard", omitted when empty
  std::string ClipboardStyle; // "clipboardStyle", omitted when empty: "card" or "badge"
  std::optional<settings::ClipQuiet> ClipQuiet;  // "clipQuiet", omitted when absent
  settings::Shelf Shelf;      // "shelf", always written
  std::string Duplicates;     // "duplicates", omitted when empty: "ask" or empty (merge)
  bool NoOrganize = false;    // "noOrganize", omitted when empty
  bool NoBrowserURL = false;  // "noBrowserURL", omitted when empty

  // The stored shortcut with that id; else the default one; else a record
  // with that id, no keys, off.
  settings::Shortcut Shortcut(std::string_view id) const;
  // True only when ClipboardStyle is exactly "badge".
  bool ClipAsBadge() const;
  // True unless Duplicates is exactly "ask".
  bool MergeDuplicates() const;
  // The quiet time after a download prompt: 0, 5 or 10 as stored, else 2.
  int64_t CooldownMinutes() const;
  // The same as a duration.
  std::chrono::minutes Cooldown() const;
  // The watched folders of that library or of none, in stored order.
  std::vector<WatchFolder> WatchOf(std::string_view library_id) const;

  // Replaces the shortcut with the record's id; keeps the list sorted by id.
  void SetShortcut(const settings::Shortcut& record);
  // Stores the quiet time: empty for 2, else the minutes as decimal text.
  void SetCooldown(int64_t minutes);
  // Changes the folder with that path and library, else the one with that
  // path and no library (which keeps no library), else a new folder (path,
  // library, mode "ask", all else off).
  void SetWatch(std::string_view library_id, std::string_view path,
                const std::function<void(WatchFolder&)>& change);
  // Drops the folders with that path whose library is that id or empty.
  void RemoveWatch(std::string_view library_id, std::string_view path);
  // Gives the folders without a library that id and drops duplicates; true
  // when the id is not empty and some folder had no library.
  bool AdoptWatch(std::string_view library_id);

  bool operator==(const Collect&) const = default;
};

// The collect section of a new document: menu-bar flags on, "png" tagged
// screenshots, 30 fps "hevc" recordings, a shelf that opens on hover after
// 200 ms, takes drops, shows on the built-in display at 100% opacity with a
// radius of 26.
Collect DefaultCollect();

namespace internal {
// Applies the rules of the section: screenshot format, recording fps and
// codec, the shelf's numbers and tabs, duplicates, watched folders and the
// quiet time.
void NormalizeCollect(Collect& c);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_COLLECT_H_
