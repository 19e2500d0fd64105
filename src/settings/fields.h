// The stored form of every record of the settings document: its JSON keys in
// field order and when each is left out. One list serves both reading and
// writing: core's RecordReader and RecordWriter (json_codec.cc) pass
// themselves as the visitor `v`: v.Field(key, field, omit). Only .cc files of
// this package include it.
#ifndef LUMBRA_SETTINGS_FIELDS_H_
#define LUMBRA_SETTINGS_FIELDS_H_

#include "core/json_record.h"
#include "settings/document.h"

namespace lumbra::settings {

using core::Omit;

// R is T, const or not: each list below serves both directions.
template <typename R, typename T>
concept Is = core::RecordOf<R, T>;

constexpr Omit N = Omit::kNever;
constexpr Omit E = Omit::kEmpty;
constexpr Omit Z = Omit::kZero;
constexpr Omit A = Omit::kAbsent;

template <typename V, Is<Settings> R>
void VisitFields(V& v, R& r) {
  v.Field("general", r.General, N);
  v.Field("appearance", r.Appearance, N);
  v.Field("network", r.Network, N);
  v.Field("models", r.Models, N);
  v.Field("engine", r.Engine, N);
  v.Field("import", r.Import, N);
  v.Field("setup", r.Setup, N);
  v.Field("media", r.Media, N);
  v.Field("family", r.Family, N);
  v.Field("sounds", r.Sounds, Z);
  v.Field("updates", r.Updates, Z);
  v.Field("library", r.Library, N);
  v.Field("browse", r.Browse, N);
  v.Field("ai", r.AI, N);
  v.Field("collect", r.Collect, N);
  v.Field("web", r.Web, N);
  v.Field("api", r.API, N);
  v.Field("plugins", r.Plugins, N);
  v.Field("mcp", r.MCP, N);
  v.Field("keymap", r.Keymap, N);
  v.Field("reading", r.Reading, Z);
}

template <typename V, Is<General> R>
void VisitFields(V& v, R& r) {
  v.Field("language", r.Language, N);
}

template <typename V, Is<Appearance> R>
void VisitFields(V& v, R& r) {
  v.Field("theme", r.Theme, N);
  v.Field("accent", r.Accent, E);
  v.Field("customAccent", r.CustomAccent, E);
  v.Field("scale", r.Scale, N);
  v.Field("reduceMotion", r.ReduceMotion, N);
  v.Field("rail", r.Rail, E);
  v.Field("sidebarWidth", r.SidebarWidth, E);
  v.Field("closedSections", r.ClosedSections, E);
}

template <typename V, Is<Network> R>
void VisitFields(V& v, R& r) {
  v.Field("proxy", r.Proxy, E);
  v.Field("hfEndpoints", r.HFEndpoints, E);
}

template <typename V, Is<Models> R>
void VisitFields(V& v, R& r) {
  v.Field("root", r.Root, N);
  v.Field("autoUnload", r.AutoUnload, N);
}

template <typename V, Is<Engine> R>
void VisitFields(V& v, R& r) {
  v.Field("memoryBudgetGB", r.MemoryBudgetGB, N);
}

template <typename V, Is<Import> R>
void VisitFields(V& v, R& r) {
  v.Field("urlImport", r.URLImport, E);
  v.Field("ytdlp", r.YtDlp, E);
}

template <typename V, Is<Setup> R>
void VisitFields(V& v, R& r) {
  v.Field("done", r.Done, N);
  v.Field("pack", r.Pack, E);
  v.Field("tour", r.Tour, E);
}

template <typename V, Is<Media> R>
void VisitFields(V& v, R& r) {
  v.Field("ffmpeg", r.FFmpeg, E);
  v.Field("origin", r.Origin, E);
  v.Field("proxyCacheMB", r.ProxyCacheMB, E);
}

template <typename V, Is<Family> R>
void VisitFields(V& v, R& r) {
  // Written also when empty: an empty map records a join that followed no
  // key, which must survive a restart.
  v.Field("follow", r.Follow, A);
  v.Field("conflicts", r.Conflicts, E);
}

template <typename V, Is<Sounds> R>
void VisitFields(V& v, R& r) {
  v.Field("on", r.On, N);
  v.Field("volume", r.Volume, E);
  v.Field("done", r.Done, E);
  v.Field("failed", r.Failed, E);
  v.Field("extension_off", r.ExtensionOff, E);
  v.Field("received", r.Received, E);
  v.Field("trash_off", r.TrashOff, E);
}

template <typename V, Is<Updates> R>
void VisitFields(V& v, R& r) {
  v.Field("autoCheck", r.AutoCheck, E);
  v.Field("lastCheck", r.LastCheck, Z);
  v.Field("seenNotes", r.SeenNotes, E);
}

template <typename V, Is<Library> R>
void VisitFields(V& v, R& r) {
  v.Field("current", r.Current, E);
  v.Field("recent", r.Recent, E);
  v.Field("windows", r.Windows, E);
  v.Field("import", r.Import, E);
  v.Field("trashDays", r.TrashDays, E);
  v.Field("mirrors", r.Mirrors, E);
  v.Field("trust", r.Trust, E);
  v.Field("trustInit", r.TrustInit, E);
  v.Field("backups", r.Backups, E);
}

template <typename V, Is<RecentLibrary> R>
void VisitFields(V& v, R& r) {
  v.Field("id", r.ID, N);
  v.Field("name", r.Name, N);
  v.Field("path", r.Path, N);
  v.Field("openedAt", r.OpenedAt, N);
}

template <typename V, Is<LibraryTrust> R>
void VisitFields(V& v, R& r) {
  v.Field("id", r.ID, N);
  v.Field("path", r.Path, N);
  v.Field("trusted", r.Trusted, N);
  v.Field("at", r.At, N);
}

template <typename V, Is<LibraryMirror> R>
void VisitFields(V& v, R& r) {
  v.Field("library", r.Library, N);
  v.Field("path", r.Path, N);
  v.Field("keepDropped", r.KeepDropped, E);
}

template <typename V, Is<LibraryBackup> R>
void VisitFields(V& v, R& r) {
  v.Field("library", r.Library, N);
  v.Field("on", r.On, E);
  v.Field("every", r.Every, E);
  v.Field("keep", r.Keep, E);
  v.Field("folder", r.Folder, E);
  v.Field("thumbs", r.Thumbs, E);
  v.Field("linked", r.Linked, E);
  v.Field("lastOk", r.LastOK, Z);
  v.Field("lastSize", r.LastSize, E);
  v.Field("lastTry", r.LastTry, Z);
  v.Field("failures", r.Failures, E);
  v.Field("errCode", r.ErrCode, E);
  v.Field("errPath", r.ErrPath, E);
  v.Field("errText", r.ErrText, E);
  v.Field("errNeed", r.ErrNeed, E);
  v.Field("errFree", r.ErrFree, E);
  v.Field("told", r.Told, E);
}

template <typename V, Is<Browse> R>
void VisitFields(V& v, R& r) {
  v.Field("thumbSize", r.ThumbSize, E);
  v.Field("sort", r.Sort, E);
  v.Field("asc", r.Asc, E);
  v.Field("layout", r.Layout, E);
  v.Field("clickOpens", r.ClickOpens, E);
  v.Field("openBeside", r.OpenBeside, E);
  v.Field("besideWidth", r.BesideWidth, E);
  v.Field("showInspector", r.ShowInspector, E);
  v.Field("inspectorSimilar", r.InspectorSimilar, E);
  v.Field("showTranscript", r.ShowTranscript, E);
  v.Field("hidePDFPages", r.HidePDFPages, E);
  v.Field("autoHideItemStrip", r.AutoHideItemStrip, E);
  v.Field("collapsedFolders", r.CollapsedFolders, E);
  v.Field("listOrder", r.ListOrder, E);
  v.Field("listWidths", r.ListWidths, E);
  v.Field("systemQuickLook", r.SystemQuickLook, E);
  v.Field("noQuickDepth", r.NoQuickDepth, E);
  v.Field("hideNames", r.HideNames, E);
  v.Field("thumbBack", r.ThumbBack, E);
  v.Field("noHoverFrames", r.NoHoverFrames, E);
  v.Field("hoverAudio", r.HoverAudio, E);
  v.Field("playerVolume", r.PlayerVolume, E);
  v.Field("playerMuted", r.PlayerMuted, E);
  v.Field("pageAxis", r.PageAxis, E);
  v.Field("swipeAxis", r.SwipeAxis, E);
  v.Field("timelineAxis", r.TimelineAxis, E);
  v.Field("noPinchBack", r.NoPinchBack, E);
  v.Field("pageAxisHinted", r.PageAxisHinted, E);
}

template <typename V, Is<AI> R>
void VisitFields(V& v, R& r) {
  v.Field("paused", r.Paused, E);
  v.Field("onlyOnPower", r.OnlyOnPower, E);
  v.Field("transcribe", r.Transcribe, E);
  v.Field("describe", r.Describe, E);
  v.Field("summarize", r.Summarize, E);
  v.Field("noStarterVocabulary", r.NoStarterVocabulary, E);
  v.Field("fewerSuggestions", r.FewerSuggestions, E);
  v.Field("autoAccept", r.AutoAccept, E);
  v.Field("autoAcceptMin", r.AutoAcceptMin, E);
  v.Field("noFileInfoTags", r.NoFileInfoTags, E);
}

template <typename V, Is<Collect> R>
void VisitFields(V& v, R& r) {
  v.Field("menuBarIcon", r.MenuBarIcon, N);
  v.Field("menuBarAlert", r.MenuBarAlert, N);
  v.Field("menuBarAgent", r.MenuBarAgent, N);
  v.Field("shortcuts", r.Shortcuts, E);
  v.Field("screenshot", r.Shot, N);
  v.Field("recording", r.Rec, N);
  v.Field("watch", r.Watch, E);
  v.Field("watchPaused", r.WatchPaused, E);
  v.Field("watchCooldown", r.WatchCooldown, E);
  v.Field("quickFolder", r.QuickFolder, E);
  v.Field("noClipboard", r.NoClipboard, E);
  v.Field("clipboardStyle", r.ClipboardStyle, E);
  v.Field("clipQuiet", r.ClipQuiet, E);
  v.Field("shelf", r.Shelf, N);
  v.Field("duplicates", r.Duplicates, E);
  v.Field("noOrganize", r.NoOrganize, E);
  v.Field("noBrowserURL", r.NoBrowserURL, E);
}

template <typename V, Is<Shortcut> R>
void VisitFields(V& v, R& r) {
  v.Field("id", r.ID, N);
  v.Field("keys", r.Keys, N);
  v.Field("enabled", r.Enabled, N);
  v.Field("enabledAt", r.EnabledAt, Z);
}

template <typename V, Is<Screenshot> R>
void VisitFields(V& v, R& r) {
  v.Field("format", r.Format, N);
  v.Field("tag", r.Tag, N);
  v.Field("copy", r.Copy, E);
  v.Field("shadow", r.Shadow, E);
  v.Field("noBlocks", r.NoBlocks, E);
  v.Field("elements", r.Elements, E);
  v.Field("noShelf", r.NoShelf, E);
  v.Field("folder", r.Folder, E);
  v.Field("keepLast", r.KeepLast, E);
  v.Field("preset", r.Preset, E);
}

template <typename V, Is<Recording> R>
void VisitFields(V& v, R& r) {
  v.Field("fps", r.FPS, E);
  v.Field("codec", r.Codec, E);
  v.Field("mic", r.Mic, E);
  v.Field("micDevice", r.MicDevice, E);
  v.Field("systemAudio", r.SystemAudio, E);
  v.Field("noPointer", r.NoPointer, E);
  v.Field("keys", r.Keys, E);
  v.Field("noCountdown", r.NoCountdown, E);
}

template <typename V, Is<WatchFolder> R>
void VisitFields(V& v, R& r) {
  v.Field("path", r.Path, N);
  v.Field("library", r.Library, E);
  v.Field("mode", r.Mode, E);
  v.Field("move", r.Move, E);
  v.Field("subfolders", r.Subfolders, N);
  v.Field("paused", r.Paused, E);
  v.Field("folder", r.Folder, E);
  v.Field("lastSeen", r.LastSeen, Z);
}

template <typename V, Is<ClipQuiet> R>
void VisitFields(V& v, R& r) {
  v.Field("key", r.Key, N);
  v.Field("ended", r.Ended, E);
  v.Field("silent", r.Silent, E);
}

template <typename V, Is<Shelf> R>
void VisitFields(V& v, R& r) {
  v.Field("hover", r.Hover, N);
  v.Field("hoverDelay", r.HoverDelay, N);
  v.Field("drop", r.Drop, N);
  v.Field("displays", r.Displays, N);
  v.Field("pill", r.Pill, E);
  v.Field("showInCaptures", r.ShowInCaptures, E);
  v.Field("opacity", r.Opacity, N);
  v.Field("blur", r.Blur, E);
  v.Field("radius", r.Radius, N);
  v.Field("tools", r.Tools, E);
  v.Field("hideTools", r.HideTools, E);
  v.Field("tabs", r.Tabs, E);
  v.Field("library", r.Library, E);
}

template <typename V, Is<ShelfTabs> R>
void VisitFields(V& v, R& r) {
  v.Field("library", r.Library, N);
  v.Field("filters", r.Filters, E);
  v.Field("focus", r.Focus, E);
}

template <typename V, Is<ShelfFilter> R>
void VisitFields(V& v, R& r) {
  v.Field("id", r.ID, N);
  v.Field("kind", r.Kind, N);
  v.Field("ref", r.Ref, N);
  v.Field("name", r.Name, E);
  v.Field("seen", r.Seen, E);
}

template <typename V, Is<Web> R>
void VisitFields(V& v, R& r) {
  v.Field("snapshot", r.Snapshot, N);
  v.Field("fullPage", r.FullPage, N);
  v.Field("pdf", r.PDF, E);
  v.Field("downloadVideos", r.DownloadVideos, E);
  v.Field("autoCapture", r.AutoCapture, N);
}

template <typename V, Is<API> R>
void VisitFields(V& v, R& r) {
  v.Field("enabled", r.Enabled, N);
  v.Field("chosen", r.Chosen, E);
  v.Field("port", r.Port, E);
}

template <typename V, Is<Plugins> R>
void VisitFields(V& v, R& r) {
  v.Field("thirdParty", r.ThirdParty, E);
  v.Field("versionsKept", r.VersionsKept, E);
}

template <typename V, Is<MCP> R>
void VisitFields(V& v, R& r) {
  v.Field("enabled", r.Enabled, E);
  v.Field("write", r.Write, E);
  v.Field("tools", r.Tools, E);
}

template <typename V, Is<Keymap> R>
void VisitFields(V& v, R& r) {
  v.Field("keys", r.Keys, E);
}

template <typename V, Is<Reading> R>
void VisitFields(V& v, R& r) {
  v.Field("size", r.Size, E);
  v.Field("paper", r.Paper, E);
  v.Field("leading", r.Leading, E);
  v.Field("width", r.Width, E);
  v.Field("noLineNumbers", r.NoLineNumbers, E);
  v.Field("noWrap", r.NoWrap, E);
}

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_FIELDS_H_
