// What a web page said about itself, kept for an item saved from the web
// (a captured page, a bookmark, a downloaded video, a quote): its site,
// author, title, description, addresses and publication time. It is stored
// as "source.json" in the item's attachments folder (ingest/page_meta_store.h),
// not in the database nor in item.json.
#ifndef LUMBRA_LIBRARY_CATALOGUE_PAGE_META_H_
#define LUMBRA_LIBRARY_CATALOGUE_PAGE_META_H_

#include <optional>
#include <string>
#include <string_view>

#include "core/timeutil.h"

namespace lumbra::library {

// The record of "source.json"; every field is optional, and each JSON key
// (beside the field) is left out when its value is empty, zero or the zero
// time.
struct PageMeta {
  std::string Site;         // "site": at most 80 characters
  std::string Author;       // "author": 120
  std::string AuthorURL;    // "authorURL": 2000
  std::string Title;        // "title": 300
  std::string Description;  // "description": 4000
  std::string PageURL;      // "pageURL": 4000
  std::string Board;        // "board": the board or collection, 120
  std::string Link;         // "link": 4000
  std::string MediaURL;     // "mediaURL": 4000
  std::string Kind;         // "kind": "quote" for quotes, 20
  std::string Published;    // "published": RFC 3339 in UTC, to the second
  std::string Image;        // "image": 4000
  double Duration = 0;      // "duration": seconds, 0 to 2592000
  core::Time Saved{};       // "saved": when the record was stored

  // True when Site, Author, Title, Description, Board, Kind and PageURL are
  // all empty; the other fields do not count.
  bool Empty() const;
  // A cleaned copy: each text field cut to (limit + 256) * 4 bytes at a
  // character boundary, trimmed, then cut to its limit in characters;
  // Published read as RFC 3339 and written again in UTC to the second
  // ("" when it does not read); a Duration that is negative, above 30 days
  // or not a number becomes 0; Saved unchanged.
  PageMeta Clean() const;

  bool operator==(const PageMeta&) const = default;
};

// The most seconds a page's media may last.
inline constexpr double kMaxPageDuration = 2592000;

// The text of "source.json": the record's keys in field order, empty ones
// left out, indented by two spaces, with a final line feed; Saved in RFC
// 3339 with its fraction of a second and the local offset.
std::string PageMetaText(const PageMeta& meta);

// The record of a "source.json" text; nullopt when it is no JSON object.
// Values of the wrong type are left empty. Not cleaned.
std::optional<PageMeta> ParsePageMeta(std::string_view text);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_PAGE_META_H_
