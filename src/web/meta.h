// The facts that describe a page, read once from its parsed tree.
#ifndef LUMBRA_WEB_META_H_
#define LUMBRA_WEB_META_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/timeutil.h"
#include "html/node.h"
#include "web/price.h"

namespace lumbra::web {

struct Meta {
  std::string Title;
  std::string Description;
  std::string SiteName;
  std::string Author;     // never an address
  core::Time Published{}; // the epoch when unknown
  std::string Image;      // absolute http(s) address
  std::string Icon;       // absolute http(s) address
  std::string Canonical;
  std::string Type;       // the Open Graph type as written
  std::string Video;
  std::string Lang;
  std::vector<std::string> Keywords;  // at most 20
  std::optional<web::Price> Price;
};

// The page's facts from its document tree; page is its final address (may be
// empty: relative addresses are then dropped). Never fails: what cannot be
// read stays empty.
Meta ParseMeta(const html::Node* root, std::string_view page);

// The keys of Meta in web.json order, with empty fields left out.
void PutMeta(const Meta& meta, nlohmann::ordered_json& out);

// The keywords of a keywords text: split at ",", "，" and ";", trimmed, empty
// pieces dropped, the first 20 kept.
std::vector<std::string> SplitKeywords(std::string_view text);

// The size an icon link offers, from its sizes and rel attributes.
int IconSize(std::string_view sizes, std::string_view rel);

struct IconLink {
  std::string href;
  int size = 0;
};

// The address of the icon to keep: the largest up to 256, else the smallest
// above; "/favicon.ico" on the base's host when there is no link.
std::string BestIcon(const std::vector<IconLink>& icons, std::string_view base);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_META_H_
