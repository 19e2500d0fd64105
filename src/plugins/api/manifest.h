// The manifest of a plugin: who it is, how it looks, what it accepts, the
// parameters of its run form, what its runs make, what it may do and needs,
// and the timeline of a video or sound tool. Built afresh by each built-in
// plugin.
#ifndef LUMBRA_PLUGINS_API_MANIFEST_H_
#define LUMBRA_PLUGINS_API_MANIFEST_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/api/values.h"

namespace lumbra::plugins::api {

// A text by language code ("en", "zh-Hans").
using Text = std::map<std::string, std::string, std::less<>>;

// One choice of a "select" parameter.
struct Option {
  std::string Value;
  Text Label;
};

// A text in English and Simplified Chinese.
Text Localized(std::string en, std::string zh);
// A choice labelled in English and Simplified Chinese.
Option Choice(std::string value, std::string en, std::string zh);

// One parameter of the run form.
struct Param {
  std::string ID;
  std::string Type;  // "text", "number", "select", "slider", "toggle", ...
  Text Label;
  std::vector<api::Option> Options;
  double Min = 0;
  double Max = 0;
  double Step = 0;
  std::string Unit;    // "s" for seconds
  api::Value Default;  // none when there is no default
  bool Optional = false;
  // Shown only while each named parameter holds one of the listed values.
  std::map<std::string, std::vector<std::string>, std::less<>> ShowIf;
};

// The items a plugin runs on.
struct Accepts {
  std::vector<std::string> Kinds;  // empty: every kind
  std::vector<std::string> Exts;   // lower case, no dot; empty: every one
  bool Multi = false;              // more than one item may be chosen
  bool Combine = false;            // all chosen items go into one run
  int Min = 0;                     // least items of a combined run
  bool Live = false;               // a Live Photo may come in through its movie
};

// What a plugin needs of the application.
struct Requires {
  std::vector<std::string> Engine;    // engine methods
  std::vector<std::string> Models;    // model ids
  std::vector<std::string> Helpers;   // programs that must be present
  std::vector<std::string> Optional;  // programs used when present
  std::string App;                    // a sibling app it hands work to
  bool MacOS = false;                 // runs on macOS only
};

// The parameters a video or sound tool's timeline sets.
struct Timeline {
  std::string At;
  std::string In;
  std::string Out;
  std::string Length;
  std::string Preview;  // "", "gif", "clip", "audio", "frame" or "sample"
  std::string Spans;
};

struct Manifest {
  std::string ID;
  std::string Version;
  std::string Kind;  // "action", "format", "window" or "inspector"
  Text Name;
  Text Description;
  std::string Icon;
  std::string Hue;  // "#rrggbb"
  std::string Badge;
  api::Accepts Accepts;
  std::vector<api::Param> Params;
  std::string Output;  // "none", "new-item", "new-version" or "export"
  bool Replace = false;
  std::vector<std::string> Dests;
  std::vector<std::string> Permissions;
  api::Requires Requires;
  std::string VersionLabel;
  std::optional<api::Timeline> Timeline;

  // Whether name is among Requires.Helpers or Requires.Optional.
  bool Declares(std::string_view name) const;
  // Whether permission is among Permissions.
  bool Holds(std::string_view permission) const;
  // The first parameter with this id; null when none.
  const api::Param* Param(std::string_view id) const;
};

}  // namespace lumbra::plugins::api

#endif  // LUMBRA_PLUGINS_API_MANIFEST_H_
