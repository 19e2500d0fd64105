// The smaller sections of the settings document: models, engine, import,
// setup, media, sounds, updates, ai, web, api, plugins, mcp, keymap and
// reading, with the readers that give their effective values.
#ifndef LUMBRA_SETTINGS_SECTIONS_H_
#define LUMBRA_SETTINGS_SECTIONS_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/timeutil.h"

namespace lumbra::settings {

struct Models {
  std::string Root;        // "root", always written: the models folder; empty is the default
  int64_t AutoUnload = 0;  // "autoUnload", always written: idle minutes; 0 = 5, -1 = never

  // The idle minutes after which models are unloaded: 0 for never, 5 when
  // unset, else AutoUnload.
  int64_t UnloadMinutes() const;
  // The same as a duration; zero means never.
  std::chrono::minutes IdleUnload() const;
  // Stores minutes above 0 as they are, anything else as -1 (never).
  void SetUnloadMinutes(int64_t minutes);

  bool operator==(const Models&) const = default;
};

struct Engine {
  double MemoryBudgetGB = 0;  // "memoryBudgetGB", always written: 0 is automatic

  bool operator==(const Engine&) const = default;
};

struct Import {
  bool URLImport = false;  // "urlImport", omitted when empty: collecting videos from links
  std::string YtDlp;       // "ytdlp", omitted when empty: the yt-dlp program in use

  bool operator==(const Import&) const = default;
};

struct Setup {
  bool Done = false;  // "done", always written: first-run setup finished or put off
  std::string Pack;   // "pack", omitted when empty: "basic", "search" or "vision"
  int64_t Tour = 0;   // "tour", omitted when empty: 1 once the tour ran

  bool operator==(const Setup&) const = default;
};

struct Media {
  std::string FFmpeg;        // "ffmpeg", omitted when empty: the user's ffmpeg program
  std::string Origin;        // "origin", omitted when empty: where that program was found
  int64_t ProxyCacheMB = 0;  // "proxyCacheMB", omitted when empty: preview-copy cache limit

  bool operator==(const Media&) const = default;
};

// Left out of the stored text when every field is zero.
struct Sounds {
  bool On = false;            // "on", always written inside the section
  int64_t Volume = 0;         // "volume", omitted when empty: percent; 0 = 70, -1 = silent
  std::string Done;           // "done", omitted when empty: sound of "task.done"
  std::string Failed;         // "failed", omitted when empty: sound of "task.failed"
  bool ExtensionOff = false;  // "extension_off", omitted when empty
  std::string Received;       // "received", omitted when empty: sound of "extension.received"
  bool TrashOff = false;      // "trash_off", omitted when empty

  // The volume in percent: 70 when unset, 0 when silent, at most 100.
  int64_t VolumeOrDefault() const;
  // Stores -1 for 0 or less, 100 for more than 100, else the percent.
  void SetVolume(int64_t percent);

  bool operator==(const Sounds&) const = default;
};

// Left out of the stored text when every field is zero.
struct Updates {
  std::optional<bool> AutoCheck;  // "autoCheck", omitted when absent: absent means on
  core::Time LastCheck{};         // "lastCheck", omitted when zero
  std::string SeenNotes;          // "seenNotes", omitted when empty

  // The stored autoCheck, true when absent.
  bool AutoCheckOn() const;

  bool operator==(const Updates&) const = default;
};

// The background analysis of library items.
struct AI {
  bool Paused = false;               // "paused", omitted when empty
  bool OnlyOnPower = false;          // "onlyOnPower", omitted when empty
  std::string Transcribe;            // "transcribe", omitted when empty: "on", "off" or empty (off)
  std::string Describe;              // "describe", omitted when empty: "on", "off" or empty
  std::string Summarize;             // "summarize", omitted when empty: "on", "off" or empty
  bool NoStarterVocabulary = false;  // "noStarterVocabulary", omitted when empty
  bool FewerSuggestions = false;     // "fewerSuggestions", omitted when empty
  bool AutoAccept = false;           // "autoAccept", omitted when empty
  double AutoAcceptMin = 0;          // "autoAcceptMin", omitted when empty: 0..1; 0 = 0.75
  bool NoFileInfoTags = false;       // "noFileInfoTags", omitted when empty

  // The confidence from which suggestions are accepted: 0 when AutoAccept is
  // off, else AutoAcceptMin, or 0.75 when that is 0 or below.
  double AutoAcceptAt() const;

  bool operator==(const AI&) const = default;
};

// Saving web pages.
struct Web {
  bool Snapshot = false;        // "snapshot", always written
  bool FullPage = false;        // "fullPage", always written
  bool PDF = false;             // "pdf", omitted when empty
  bool DownloadVideos = false;  // "downloadVideos", omitted when empty
  bool AutoCapture = false;     // "autoCapture", always written

  bool operator==(const Web&) const = default;
};

// The web section of a new document: snapshot, full page and automatic
// capture on.
Web DefaultWeb();

// The local HTTP API.
struct API {
  bool Enabled = false;  // "enabled", always written
  bool Chosen = false;   // "chosen", omitted when empty: the user switched it at least once
  int64_t Port = 0;      // "port", omitted when empty

  // The port when it lies in 1..65535, else 41617.
  int64_t PortOrDefault() const;

  bool operator==(const API&) const = default;
};

struct Plugins {
  bool ThirdParty = false;   // "thirdParty", omitted when empty: external plugins allowed
  int64_t VersionsKept = 0;  // "versionsKept", omitted when empty: 1, 3, 10 or -1; 0 = 5

  // How many versions a tool keeps: 5 when unset, 0 (keep all) when
  // negative, else VersionsKept.
  int64_t KeepVersions() const;

  bool operator==(const Plugins&) const = default;
};

// The MCP server.
struct MCP {
  bool Enabled = false;  // "enabled", omitted when empty
  bool Write = false;    // "write", omitted when empty
  bool Tools = false;    // "tools", omitted when empty

  bool operator==(const MCP&) const = default;
};

struct Keymap {
  // "keys", omitted when empty: the user's key combinations by command id.
  std::map<std::string, std::string> Keys;

  bool operator==(const Keymap&) const = default;
};

// The text reader of the item viewer. Left out of the stored text when every
// field is zero.
struct Reading {
  int64_t Size = 0;            // "size", omitted when empty: 0 or 10..32
  std::string Paper;           // "paper", omitted when empty: "white", "sepia", "gray", "dark"
  std::string Leading;         // "leading", omitted when empty: "tight" or "loose"
  std::string Width;           // "width", omitted when empty: "narrow", "wide" or "full"
  bool NoLineNumbers = false;  // "noLineNumbers", omitted when empty
  bool NoWrap = false;         // "noWrap", omitted when empty

  bool operator==(const Reading&) const = default;
};

namespace internal {
// The field rules of each section, as the document's normalisation applies
// them. Models.Root is trimmed with the shared values (family.h).
void NormalizeModels(Models& m);
void NormalizeEngine(Engine& e);
void NormalizeImport(Import& i);
void NormalizeSetup(Setup& s);
void NormalizeMedia(Media& m);
void NormalizeAI(AI& a);
void NormalizePlugins(Plugins& p);
void NormalizeReading(Reading& r);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_SECTIONS_H_
