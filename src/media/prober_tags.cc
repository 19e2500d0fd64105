// The tags, camera facts and position a container states of itself.
#include <re2/re2.h>

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/strings.h"
#include "media/prober_internal.h"

namespace lumbra::media::internal {

namespace {

// The container tags kept, under their normalised names.
struct TagName {
  std::string_view key, name;
};
constexpr std::array<TagName, 15> kTagNames{{
    {"title", "title"},
    {"artist", "artist"},
    {"album", "album"},
    {"album_artist", "album_artist"},
    {"composer", "composer"},
    {"genre", "genre"},
    {"date", "date"},
    {"comment", "comment"},
    {"description", "description"},
    {"track", "track"},
    {"copyright", "copyright"},
    {"com.apple.quicktime.title", "title"},
    {"com.apple.quicktime.description", "description"},
    {"com.apple.quicktime.keywords", "keywords"},
    {"com.apple.quicktime.artist", "artist"},
}};

std::string_view NameOf(std::string_view key) {
  for (const TagName& t : kTagNames) {
    if (t.key == key) return t.name;
  }
  return {};
}

std::string Get(const std::map<std::string, std::string>& tags,
                const std::string& key) {
  auto it = tags.find(key);
  return it == tags.end() ? "" : it->second;
}

// A signed decimal number; the caller's pattern guarantees its form.
double Number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

}  // namespace

std::optional<GPS> ParseISO6709(std::string_view text) {
  static const RE2 kPosition(
      R"(^([+-]\d+(?:\.\d+)?)([+-]\d+(?:\.\d+)?)([+-]\d+(?:\.\d+)?)?)");
  std::string_view trimmed = core::TrimSpace(text);
  re2::StringPiece input(trimmed.data(), trimmed.size());
  re2::StringPiece lat, lon, alt;
  if (!RE2::PartialMatch(input, kPosition, &lat, &lon, &alt)) {
    return std::nullopt;
  }
  GPS gps;
  gps.Lat = Number(std::string_view(lat.data(), lat.size()));
  gps.Lon = Number(std::string_view(lon.data(), lon.size()));
  if (!alt.empty()) gps.Alt = Number(std::string_view(alt.data(), alt.size()));
  if (std::fabs(gps.Lat) > 90 || std::fabs(gps.Lon) > 180) return std::nullopt;
  return gps;
}

void ReadTags(const std::map<std::string, std::string>& tags, Meta& meta) {
  for (const auto& [key, value] : tags) {
    std::string_view name = NameOf(key);
    if (name.empty()) continue;
    std::string_view v = core::TrimSpace(value);
    if (v.empty()) continue;
    meta.Tags.try_emplace(std::string(name), v);
  }
  Camera cam;
  cam.Make = Get(tags, "com.apple.quicktime.make");
  cam.Model = Get(tags, "com.apple.quicktime.model");
  cam.Software = Get(tags, "com.apple.quicktime.software");
  cam.Taken = Get(tags, "com.apple.quicktime.creationdate");
  std::string where = Get(tags, "com.apple.quicktime.location.iso6709");
  if (where.empty()) where = Get(tags, "location");
  if (!where.empty()) cam.GPS = ParseISO6709(where);
  if (!cam.Empty()) meta.Camera = std::move(cam);
}

}  // namespace lumbra::media::internal
