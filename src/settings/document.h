// The settings document: every preference of the application in one record,
// stored as one JSON text under the app database's key "settings:app" and
// changed only through the settings store (store.h).
#ifndef LUMBRA_SETTINGS_DOCUMENT_H_
#define LUMBRA_SETTINGS_DOCUMENT_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "settings/appearance.h"
#include "settings/browse.h"
#include "settings/collect.h"
#include "settings/family.h"
#include "settings/library.h"
#include "settings/sections.h"

namespace lumbra::settings {

// The sections in stored order. A copy is deep: changing it never changes
// the original.
struct Settings {
  settings::General General;        // "general"
  settings::Appearance Appearance;  // "appearance"
  settings::Network Network;        // "network"
  settings::Models Models;          // "models"
  settings::Engine Engine;          // "engine"
  settings::Import Import;          // "import"
  settings::Setup Setup;            // "setup"
  settings::Media Media;            // "media"
  settings::Family Family;          // "family"
  settings::Sounds Sounds;          // "sounds", left out when all zero
  settings::Updates Updates;        // "updates", left out when all zero
  settings::Library Library;        // "library"
  settings::Browse Browse;          // "browse"
  settings::AI AI;                  // "ai"
  settings::Collect Collect;        // "collect"
  settings::Web Web;                // "web"
  settings::API API;                // "api"
  settings::Plugins Plugins;        // "plugins"
  settings::MCP MCP;                // "mcp"
  settings::Keymap Keymap;          // "keymap"
  settings::Reading Reading;        // "reading", left out when all zero

  // This application's value of a shared key (kFamilyKeys): the language,
  // proxy or models folder as stored, the endpoints with empty given as
  // "auto"; "" for any other key.
  std::string Shared(std::string_view key) const;
  // Stores the trimmed value in the field of a shared key ("auto" as empty
  // for the endpoints); any other key is ignored.
  void SetShared(std::string_view key, std::string_view value);

  // Field by field; lists and maps by content.
  bool operator==(const Settings&) const = default;
};

// The document reading starts from (a new value each call): every field
// zero, except appearance theme "system" and scale 1.0, the collect section
// of DefaultCollect and the web section of DefaultWeb.
Settings Defaults();

// The document of a stored text, not yet normalised: absent keys keep their
// defaults, unknown keys are ignored, keys match in any letter case. Empty
// text gives the defaults. Text that is not JSON gives the defaults and the
// error. A value of the wrong type keeps its default (a list element or map
// entry of the wrong type is left out) while everything else is read; the
// first such error is returned with the document.
std::pair<Settings, std::optional<core::Error>> Parse(std::string_view text);

// The stored text of a document: one JSON object indented by two spaces,
// sections and fields in record order, empty and zero values left out where
// the records say so, no line feed at the end.
core::Result<std::string> Encode(const Settings& s);

namespace internal {
// Applies every field rule of the sections to the document, as the store
// does to every result. Applying it twice gives the same document as
// applying it once.
void Normalize(Settings& s);

// A stored text as the store reads it.
struct StoredText {
  Settings doc;                      // as Parse gives it
  std::string unknown;               // the members no field reads (see ParseStored)
  std::optional<core::Error> error;  // as Parse gives it
};

// Parse, keeping what the text holds beyond the document: the members of
// each record (the document and the records inside it, not those in lists
// or maps) that match no field in any letter case, as the JSON text of an
// object of the same shape; "" when there are none.
StoredText ParseStored(std::string_view text);

// Encode, with the members of `unknown` (from ParseStored) written back into
// their records after the fields. A record that holds such members is
// written even when it would be left out as zero; an absent optional record
// drops them.
core::Result<std::string> EncodeKeeping(const Settings& s, std::string_view unknown);

// The text as a JSON document of its own (a JSON string), whatever it holds.
std::string AsDocument(std::string_view text);
}  // namespace internal

}  // namespace lumbra::settings

#endif  // LUMBRA_SETTINGS_DOCUMENT_H_
