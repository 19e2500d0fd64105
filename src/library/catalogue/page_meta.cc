#include "library/catalogue/page_meta.h"

#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/strings.h"
#include "core/utf8.h"

namespace lumbra::library {

namespace {

// The longest prefix of at most max bytes that does not split a character.
std::string_view bytePrefix(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

// A text field as Clean leaves it.
std::string cleanField(std::string_view text, size_t limit) {
  std::string_view cut = bytePrefix(text, (limit + 256) * 4);
  cut = core::TrimSpace(cut);
  if (core::RuneCount(cut) > limit) cut = core::RunePrefix(cut, limit);
  return std::string(cut);
}

std::string cleanPublished(std::string_view text) {
  auto t = core::ParseRFC3339(core::TrimSpace(text));
  if (!t) return "";
  return core::FormatRFC3339(std::chrono::floor<std::chrono::seconds>(*t),
                             true);
}

// The fields with their JSON keys and limits, in the order of the file.
template <typename Meta, typename F>
void eachText(Meta& m, F&& f) {
  f("site", m.Site, 80);
  f("author", m.Author, 120);
  f("authorURL", m.AuthorURL, 2000);
  f("title", m.Title, 300);
  f("description", m.Description, 4000);
  f("pageURL", m.PageURL, 4000);
  f("board", m.Board, 120);
  f("link", m.Link, 4000);
  f("mediaURL", m.MediaURL, 4000);
  f("kind", m.Kind, 20);
}

}  // namespace

bool PageMeta::Empty() const {
  return Site.empty() && Author.empty() && Title.empty() &&
         Description.empty() && Board.empty() && Kind.empty() &&
         PageURL.empty();
}

PageMeta PageMeta::Clean() const {
  PageMeta out = *this;
  eachText(out, [](std::string_view, std::string& v, size_t limit) {
    v = cleanField(v, limit);
  });
  out.Published = cleanPublished(Published);
  out.Image = cleanField(Image, 4000);
  if (!std::isfinite(Duration) || Duration < 0 || Duration > kMaxPageDuration) {
    out.Duration = 0;
  }
  return out;
}

std::string PageMetaText(const PageMeta& m) {
  core::Json j = core::Json::object();
  auto put = [&](std::string_view key, const std::string& v) {
    if (!v.empty()) j[std::string(key)] = v;
  };
  eachText(m, [&](std::string_view key, const std::string& v, size_t) {
    put(key, v);
  });
  put("published", m.Published);
  put("image", m.Image);
  if (m.Duration != 0) j["duration"] = m.Duration;
  if (m.Saved != core::Time{}) j["saved"] = core::FormatRFC3339(m.Saved);
  return core::EncodeJSONFile(j);
}

std::optional<PageMeta> ParsePageMeta(std::string_view text) {
  auto j = core::ParseJSON(text);
  if (!j || !j->is_object()) return std::nullopt;
  PageMeta m;
  auto str = [&](std::string_view key, std::string& v) {
    const core::Json* f = core::FindKey(*j, key);
    if (f != nullptr && f->is_string()) v = f->get<std::string>();
  };
  eachText(m, [&](std::string_view key, std::string& v, size_t) {
    str(key, v);
  });
  str("published", m.Published);
  str("image", m.Image);
  if (const core::Json* d = core::FindKey(*j, "duration");
      d != nullptr && d->is_number()) {
    m.Duration = d->get<double>();
  }
  std::string saved;
  str("saved", saved);
  if (!saved.empty()) {
    if (auto t = core::ParseRFC3339(saved)) m.Saved = *t;
  }
  return m;
}

}  // namespace lumbra::library
