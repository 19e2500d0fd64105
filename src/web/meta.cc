#include "web/meta.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/strings.h"
#include "html/tree.h"
#include "urls/urls.h"
#include "web/site.h"
#include "web/text.h"
#include "web/times.h"

namespace lumbra::web {
namespace {

using Json = nlohmann::ordered_json;

bool InsideSVG(const html::Node* n) {
  for (const html::Node* a = n->parent; a != nullptr; a = a->parent) {
    if (a->IsElement() && a->ns == html::Namespace::kSVG && a->data == "svg") {
      return true;
    }
  }
  return false;
}

// What one walk over the page collects.
struct Collected {
  Properties props;
  std::string doc_title;
  std::vector<std::string> json_ld;
  std::vector<IconLink> icons;
  std::string base;
};

void Collect(const html::Node* root, Collected& c, Meta& m) {
  html::Walk(root, [&](const html::Node* n) {
    if (n->ns == html::Namespace::kHTML) {
      const std::string& tag = n->data;
      if (tag == "base") {
        std::string_view href = html::Attr(n, "href");
        if (!href.empty()) {
          std::string b = Resolve(c.base, href);
          if (!b.empty()) c.base = b;
        }
      } else if (tag == "html") {
        m.Lang = std::string(html::Attr(n, "lang"));
      } else if (tag == "title") {
        if (c.doc_title.empty() && !InsideSVG(n)) c.doc_title = html::TextOf(n);
      } else if (tag == "link") {
        std::string rel = core::ToLowerASCII(html::Attr(n, "rel"));
        std::string_view href = html::Attr(n, "href");
        if (!href.empty()) {
          if (rel.find("icon") != std::string::npos) {
            c.icons.push_back({std::string(href), IconSize(html::Attr(n, "sizes"), rel)});
          } else if (rel == "canonical") {
            m.Canonical = Resolve(c.base, href);
          }
        }
      } else if (tag == "script") {
        if (core::ToLowerASCII(html::Attr(n, "type")).find("ld+json") !=
            std::string::npos) {
          c.json_ld.push_back(html::TextOf(n));
        }
      } else if (tag == "meta") {
        std::string name;
        for (std::string_view key : {"property", "name", "itemprop"}) {
          name = core::ToLowerASCII(core::TrimSpace(html::Attr(n, key)));
          if (!name.empty()) break;
        }
        std::string value(core::TrimSpace(html::Attr(n, "content")));
        if (!name.empty() && !value.empty()) c.props.try_emplace(name, value);
      }
    }
    return true;
  });
}

std::string FirstOf(const Properties& props,
                    std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (auto it = props.find(name); it != props.end() && !it->second.empty()) {
      return it->second;
    }
  }
  return {};
}

std::vector<std::string> SiteNames(std::string_view site_name,
                                   std::string_view twitter_site,
                                   std::string_view base) {
  std::vector<std::string> keys;
  auto add = [&](std::string key) {
    if (!key.empty()) keys.push_back(std::move(key));
  };
  add(TitleKey(site_name));
  std::string_view tw = core::TrimSpace(twitter_site);
  if (tw.starts_with('@')) tw.remove_prefix(1);
  add(TitleKey(tw));
  auto u = urls::ParseURL(base);
  if (u) {
    std::string host = core::ToLowerASCII(urls::Hostname(*u));
    bool ip = host.find(':') != std::string::npos ||
              host.find_first_not_of("0123456789.") == std::string::npos;
    if (!host.empty() && !ip) {
      if (host.starts_with("www.")) host.erase(0, 4);
      add(TitleKey(host));
      std::string domain = RegistrableDomain(host);
      if (!domain.empty()) add(TitleKey(domain.substr(0, domain.find('.'))));
    }
  }
  return keys;
}

bool IsSiteName(std::string_view s, const std::vector<std::string>& keys) {
  std::string key = TitleKey(s);
  if (key.empty()) return true;
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

size_t Runes(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string PickTitle(const std::string& og, const std::string& twitter,
                      const std::string& doc, const std::vector<std::string>& keys) {
  const std::string& cand = !og.empty() ? og : !twitter.empty() ? twitter : doc;
  if (cand.empty() || !IsSiteName(cand, keys)) return cand;
  if (!twitter.empty() && !IsSiteName(twitter, keys)) return twitter;
  if (!doc.empty() && !IsSiteName(doc, keys) && Runes(doc) > Runes(cand)) return doc;
  return cand;
}

std::string LdName(const Json& v) {
  if (v.is_string()) return std::string(core::TrimSpace(v.get<std::string>()));
  if (v.is_object()) {
    auto n = v.find("name");
    if (n != v.end() && n->is_string()) {
      return std::string(core::TrimSpace(n->get<std::string>()));
    }
    return {};
  }
  if (v.is_array()) {
    std::string out;
    for (const Json& e : v) {
      std::string name = LdName(e);
      if (name.empty()) continue;
      if (!out.empty()) out += ", ";
      out += name;
    }
    return out;
  }
  return {};
}

std::string LdURL(const Json& v) {
  const Json* cur = &v;
  // Arrays inside arrays are followed to their first element.
  while (cur->is_array()) {
    if (cur->empty()) return {};
    cur = &(*cur)[0];
  }
  if (cur->is_string()) return cur->get<std::string>();
  if (cur->is_object()) {
    auto u = cur->find("url");
    if (u != cur->end() && u->is_string()) return u->get<std::string>();
  }
  return {};
}

// The objects of a JSON-LD value in reading order: an object, then what its
// "@graph" holds; the elements of arrays.
void Gather(const Json& v, std::vector<const Json*>& out) {
  std::vector<const Json*> stack{&v};
  while (!stack.empty()) {
    const Json* cur = stack.back();
    stack.pop_back();
    if (cur->is_array()) {
      for (auto it = cur->rbegin(); it != cur->rend(); ++it) stack.push_back(&*it);
    } else if (cur->is_object()) {
      out.push_back(cur);
      if (auto g = cur->find("@graph"); g != cur->end()) stack.push_back(&*g);
    }
  }
}

const Json* Member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

void FromJSONLD(Meta& m, std::string_view text, const std::string& base) {
  auto parsed = core::ParseJSON(core::TrimSpace(text));
  if (!parsed) return;
  std::vector<const Json*> objects;
  Gather(*parsed, objects);
  static const Json kNull;
  for (const Json* o : objects) {
    const Json& obj = *o;
    if (m.Author.empty()) {
      if (const Json* a = Member(obj, "author")) m.Author = LdName(*a);
    }
    if (m.Published == core::Time{}) {
      const Json* dp = Member(obj, "datePublished");
      const Json* ud = Member(obj, "uploadDate");
      if (dp != nullptr && dp->is_string()) {
        m.Published = ParseTime(dp->get<std::string>());
      } else if (ud != nullptr && ud->is_string()) {
        m.Published = ParseTime(ud->get<std::string>());
      }
    }
    if (m.Image.empty()) {
      const Json* img = Member(obj, "image");
      std::string u = LdURL(img ? *img : kNull);
      if (!u.empty()) {
        m.Image = Resolve(base, u);
      } else {
        const Json* th = Member(obj, "thumbnailUrl");
        u = LdURL(th ? *th : kNull);
        if (!u.empty()) m.Image = Resolve(base, u);
      }
    }
    if (!m.Price) m.Price = LdPrice(obj);
    if (m.Title.empty()) {
      const Json* h = Member(obj, "headline");
      if (h != nullptr && h->is_string()) m.Title = Clean(h->get<std::string>());
    }
  }
}

}  // namespace

std::vector<std::string> SplitKeywords(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    std::string_view t = core::TrimSpace(piece);
    if (!t.empty() && out.size() < 20) out.emplace_back(t);
    piece.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ',' || text[i] == ';') {
      flush();
    } else if (text.substr(i, 3) == "，") {
      flush();
      i += 2;
    } else {
      piece += text[i];
    }
  }
  flush();
  return out;
}

int IconSize(std::string_view sizes, std::string_view rel) {
  int best = 0;
  const std::string lower = core::ToLowerASCII(sizes);
  for (std::string_view token : core::Fields(lower)) {
    if (token == "any") return 512;
    std::string_view num = token.substr(0, token.find('x'));
    int v = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    if (ec != std::errc() || end != num.data() + num.size()) v = 0;
    best = std::max(best, v);
  }
  if (best > 0) return best;
  return rel.find("apple-touch") != std::string_view::npos ? 180 : 32;
}

std::string BestIcon(const std::vector<IconLink>& icons, std::string_view base) {
  if (icons.empty()) return base.empty() ? std::string() : Resolve(base, "/favicon.ico");
  const IconLink* best = &icons[0];
  for (const IconLink& c : icons) {
    bool c_small = c.size <= 256, b_small = best->size <= 256;
    if ((c_small && !b_small) || (c_small && b_small && c.size > best->size) ||
        (!c_small && !b_small && c.size < best->size)) {
      best = &c;
    }
  }
  return Resolve(base, best->href);
}

Meta ParseMeta(const html::Node* root, std::string_view page) {
  Meta m;
  Collected c;
  c.base = std::string(page);
  Collect(root, c, m);
  const Properties& p = c.props;
  m.Description = FirstOf(p, {"og:description", "description", "twitter:description"});
  m.SiteName = FirstOf(p, {"og:site_name", "application-name", "apple-mobile-web-app-title"});
  m.Title = PickTitle(FirstOf(p, {"og:title"}), FirstOf(p, {"twitter:title"}),
                      Clean(c.doc_title),
                      SiteNames(m.SiteName, FirstOf(p, {"twitter:site"}), c.base));
  m.Author = FirstOf(p, {"author", "article:author", "twitter:creator", "byline"});
  m.Image = Resolve(c.base, FirstOf(p, {"og:image:secure_url", "og:image", "og:image:url",
                                        "twitter:image", "twitter:image:src",
                                        "thumbnailurl", "image"}));
  m.Type = FirstOf(p, {"og:type"});
  m.Video = Resolve(c.base, FirstOf(p, {"og:video:secure_url", "og:video:url", "og:video"}));
  m.Keywords = SplitKeywords(FirstOf(p, {"keywords", "news_keywords"}));
  m.Published = ParseTime(FirstOf(p, {"article:published_time", "og:published_time",
                                      "datepublished", "publishdate", "pubdate", "date",
                                      "dc.date"}));
  m.Price = PricedFromProps(p);
  for (const std::string& text : c.json_ld) FromJSONLD(m, text, c.base);
  if (!m.Price) m.Price = MicrodataPrice(root);
  if (!m.Price) m.Price = AmazonPrice(root, c.base);
  if (m.Author.size() > 3 && m.Author.starts_with("http")) m.Author.clear();
  m.Icon = BestIcon(c.icons, c.base);
  return m;
}

void PutMeta(const Meta& m, Json& out) {
  auto put = [&](const char* key, const std::string& v) {
    if (!v.empty()) out[key] = v;
  };
  put("title", m.Title);
  put("description", m.Description);
  put("siteName", m.SiteName);
  put("author", m.Author);
  if (m.Published != core::Time{}) out["published"] = core::FormatRFC3339(m.Published, true);
  put("image", m.Image);
  put("icon", m.Icon);
  put("canonical", m.Canonical);
  put("type", m.Type);
  put("video", m.Video);
  put("lang", m.Lang);
  if (!m.Keywords.empty()) out["keywords"] = m.Keywords;
  if (m.Price) {
    Json price;
    price["amount"] = m.Price->Amount;
    if (!m.Price->Currency.empty()) price["currency"] = m.Price->Currency;
    if (m.Price->Edited) price["edited"] = true;
    out["price"] = std::move(price);
  }
}

}  // namespace lumbra::web
