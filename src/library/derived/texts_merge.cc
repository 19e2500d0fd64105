// The free functions over texts: OCR lines and page starts read from
// segments_json, the merge of a PDF's text layer with its recognised pages,
// the line that shows a search hit and the n-th element of a JSON array.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core/json.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/derived/texts.h"
#include "library/derived/texts_internal.h"
#include "search/holds.h"
#include "search/text.h"

namespace lumbra::library {

namespace {

// A number of a segments list as a page number or offset: whole numbers
// only, as the writers store them; anything else is refused.
bool ocrWholeNumber(const core::Json& v, int64_t& out) {
  if (v.is_null()) return true;  // absent
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned() &&
      v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
    return false;
  }
  out = v.get<int64_t>();
  return true;
}

// One OCR line object; false when a member has the wrong type.
bool readOCRLine(const core::Json& obj, OCRLine& line) {
  if (!obj.is_object()) return false;
  if (auto t = obj.find("t"); t != obj.end() && !t->is_null()) {
    if (!t->is_string()) return false;
    line.Text = t->get<std::string>();
  }
  if (auto b = obj.find("b"); b != obj.end() && !b->is_null()) {
    if (!b->is_array() || b->size() > 4) return false;
    for (size_t i = 0; i < b->size(); ++i) {
      if (!(*b)[i].is_number()) return false;
      line.Box[i] = (*b)[i].get<double>();
    }
  }
  if (auto p = obj.find("p");
      p != obj.end() && !ocrWholeNumber(*p, line.Page)) {
    return false;
  }
  if (auto o = obj.find("o"); o != obj.end() && !ocrWholeNumber(*o, line.Off)) {
    return false;
  }
  return true;
}

// The list when it is a JSON array of [number, number] pairs.
std::optional<std::vector<PageStart>> pagePairList(const core::Json& list) {
  std::vector<PageStart> out;
  for (const core::Json& pair : list) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() ||
        !pair[1].is_number()) {
      return std::nullopt;
    }
    out.push_back({pair[0].get<double>(), pair[1].get<double>()});
  }
  return out;
}

// The byte offset of each code point of s, and s.size() at the end: entry i
// is where code point i begins.
std::vector<size_t> textRuneStarts(std::string_view s) {
  std::vector<size_t> out;
  out.reserve(s.size() + 1);
  size_t at = 0;
  while (at < s.size()) {
    out.push_back(at);
    size_t len = 0;
    core::DecodeRune(s.substr(at), &len);
    at += len;
  }
  out.push_back(s.size());
  return out;
}

// A code point offset of a page list, clamped to 0..n (NaN counts as 0).
size_t clampRuneOffset(double v, size_t n) {
  if (!(v > 0)) return 0;
  if (v >= static_cast<double>(n)) return n;
  return static_cast<size_t>(v);
}

// The page number of a page list entry; nothing for one that is no number
// a page can have.
std::optional<int64_t> pageOfStart(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e15) return std::nullopt;
  return static_cast<int64_t>(v);
}

std::string_view textLineAt(std::string_view text, size_t start) {
  size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  return text.substr(start, end - start);
}

}  // namespace

std::vector<OCRLine> OCRLines(std::string_view segments) {
  auto parsed = core::ParseJSON(segments);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<OCRLine> out;
  for (const core::Json& obj : *parsed) {
    OCRLine line;
    if (!readOCRLine(obj, line)) return {};
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<PageStart> TextPages(std::string_view segments) {
  auto parsed = core::ParseJSON(segments);
  if (!parsed || !parsed->is_array()) return {};
  if (auto pairs = pagePairList(*parsed)) return std::move(*pairs);
  std::vector<PageStart> out;
  for (const OCRLine& line : OCRLines(segments)) {
    if (line.Page <= 0) continue;
    if (!out.empty() && out.back()[0] == static_cast<double>(line.Page)) {
      continue;
    }
    out.push_back(
        {static_cast<double>(line.Page), static_cast<double>(line.Off)});
  }
  return out;
}

std::map<int64_t, std::string> splitPages(std::string_view content,
                                          const std::vector<PageStart>& pages) {
  std::map<int64_t, std::string> out;
  if (core::TrimSpace(content).empty()) return out;
  if (pages.empty()) {
    out[1] = std::string(core::TrimSpace(content));
    return out;
  }
  const std::vector<size_t> starts = textRuneStarts(content);
  const size_t n = starts.size() - 1;
  for (size_t i = 0; i < pages.size(); ++i) {
    auto page = pageOfStart(pages[i][0]);
    if (!page) continue;
    const size_t from = clampRuneOffset(pages[i][1], n);
    const size_t to =
        i + 1 < pages.size() ? clampRuneOffset(pages[i + 1][1], n) : n;
    if (from >= to) continue;
    out[*page] = std::string(core::TrimSpace(
        content.substr(starts[from], starts[to] - starts[from])));
  }
  return out;
}

PDFText MergePDFText(std::string_view content, std::string_view segments,
                     const std::vector<OCRLine>& lines) {
  PDFText layer{std::string(content), TextPages(segments), {}};
  std::map<int64_t, std::vector<std::string_view>> ocr;
  for (const OCRLine& line : lines) {
    if (line.Page > 0) ocr[line.Page].push_back(line.Text);
  }
  if (ocr.empty()) return layer;

  std::map<int64_t, std::string> pages = splitPages(content, layer.Pages);
  std::set<int64_t> recognised;
  for (const auto& [page, texts] : ocr) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) joined += '\n';
      joined += texts[i];
    }
    std::string text(core::TrimSpace(joined));
    auto held = pages.find(page);
    const size_t d = held == pages.end() ? 0 : core::RuneCount(held->second);
    const size_t r = core::RuneCount(text);
    if (r > d && (d < 20 || r >= 2 * d)) {
      pages[page] = std::move(text);
      recognised.insert(page);
    }
  }
  if (recognised.empty()) return layer;

  PDFText out;
  size_t runes = 0;
  for (const auto& [page, text] : pages) {
    if (text.empty()) continue;
    if (!out.Content.empty()) {
      out.Content += "\n\n";
      runes += 2;
    }
    out.Pages.push_back(
        {static_cast<double>(page), static_cast<double>(runes)});
    if (recognised.contains(page)) out.Recognised.push_back(page);
    out.Content += text;
    runes += core::RuneCount(text);
  }
  return out;
}

std::optional<LineHit> bestLine(std::string_view text,
                                const std::vector<search::Term>& terms) {
  if (text.empty() || terms.empty()) return std::nullopt;
  const std::string norm = search::NormalizeText(text);
  const std::string_view view(norm);

  std::vector<size_t> candidates;
  for (const search::Term& term : terms) {
    const std::string& needle =
        term.Grams.size() < 2 ? term.Text : term.Grams.front().Text;
    if (needle.empty()) continue;
    size_t from = 0;
    while (from <= view.size()) {
      const size_t at = view.find(needle, from);
      if (at == std::string_view::npos) break;
      const size_t nl = view.rfind('\n', at);
      candidates.push_back(nl == std::string_view::npos ? 0 : nl + 1);
      const size_t next = view.find('\n', at);
      if (next == std::string_view::npos) break;
      from = next + 1;
    }
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()),
                   candidates.end());

  size_t best = 0;
  std::optional<size_t> best_start;
  for (size_t start : candidates) {
    const std::string_view line = textLineAt(view, start);
    size_t score = 0;
    for (const search::Term& term : terms) score += search::holds(line, term);
    if (score > best) {
      best = score;
      best_start = start;
    }
    if (score == terms.size()) break;
  }
  if (!best_start) return std::nullopt;

  const size_t index = static_cast<size_t>(
      std::count(view.begin(), view.begin() + *best_start, '\n'));
  // The same line of the given text: normalisation keeps the line breaks.
  size_t offset = 0;
  for (size_t i = 0; i < index; ++i) {
    const size_t nl = text.find('\n', offset);
    if (nl == std::string_view::npos) return std::nullopt;
    offset = nl + 1;
  }
  std::string_view line = textLineAt(text, offset);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return LineHit{index, offset, std::string(line)};
}

std::optional<std::string_view> nthElement(std::string_view json, size_t n) {
  int depth = 0;
  size_t count = 0;
  std::optional<size_t> start;
  for (size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (c == '"') {
      // Skip the string, with its escapes.
      for (++i; i < json.size() && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
      continue;
    }
    switch (c) {
      case '[':
      case '{':
        if (depth == 1 && count == n) start = i;
        ++depth;
        break;
      case ']':
      case '}':
        if (depth == 2 && start) return json.substr(*start, i - *start + 1);
        if (depth == 1) return std::nullopt;  // the end of the array
        --depth;
        break;
      case ',':
        if (depth == 1 && ++count > n) return std::nullopt;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace lumbra::library
