#include "transcript/chapters.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "engine/proto/proto.h"
#include "humanize/durations.h"
#include "textcut/cut.h"
#include "textcut/script.h"
#include "transcript/runes_internal.h"

namespace lumbra::transcript {

using internal::Decode;
using internal::Encode;
using internal::In;
using internal::IsBlank;
using internal::TrimRunes;

namespace {

constexpr double kSecondsPerChapter = 150;
constexpr size_t kMinChapters = 3;
constexpr size_t kMaxChapters = 12;

constexpr std::string_view kSystemEN =
    "You are a video editor's assistant. Below is a transcript split by time into "
    "parts. Give each part a short chapter title (at most 6 words, what the part is "
    "about, no numbering), in order. Answer with JSON only.";
constexpr std::string_view kSystemZH =
    "你是视频编辑助手。下面是一段视频按时间分成的几段逐字稿。给每段起一个简短的章节标题"
    "（不超过 14 个字，概括这一段讲了什么，不要编号、不要标点结尾），按顺序输出。只输出 JSON。";

std::u32string_view TrimEnd(std::u32string_view r, std::u32string_view set) {
  while (!r.empty() && In(set, r.back())) r.remove_suffix(1);
  return r;
}

double LastEnd(const Doc& doc) { return doc.Cues.empty() ? 0 : doc.Cues.back().End; }

}  // namespace

namespace internal {

std::string FirstWords(std::string_view text) {
  const std::u32string runes = Decode(text);
  std::u32string_view r = TrimRunes(runes);
  const bool cjk = textcut::MostlyCJK(Encode(r), 2);
  const size_t limit = cjk ? 14 : 40;
  if (r.size() <= limit) return Encode(TrimEnd(r, U"。.，,！!？?；;"));
  std::u32string_view head = r.substr(0, limit);
  if (!cjk) {
    const std::string bytes = Encode(head);
    size_t blank = bytes.rfind(' ');
    // The blank's position counted in bytes, as the limit of 10 is.
    if (blank != std::string::npos && blank > 10) {
      head = head.substr(0, Decode(bytes.substr(0, blank)).size());
    }
  }
  return Encode(TrimEnd(head, U"，,、 ")) + "…";
}

std::string CleanTitle(std::string_view text) {
  static const RE2 kNumber(
      "(?i)^(第[一二三四五六七八九十0-9]+[章节部分]|chapter\\s*\\d+|\\d+[.、:：)]|"
      "[一二三四五六七八九十]+[、.])\\s*");
  std::u32string collapsed;
  const std::u32string runes = Decode(text);
  for (char32_t c : TrimRunes(runes)) {
    if (IsBlank(c)) {
      if (!collapsed.empty() && collapsed.back() == U' ') continue;
      c = U' ';
    }
    collapsed += c;
  }
  constexpr std::u32string_view kQuotes = U"\"'\u201C\u201D\u300C\u300D\u300A\u300B ";
  std::u32string_view r = collapsed;
  while (!r.empty() && In(kQuotes, r.front())) r.remove_prefix(1);
  r = TrimEnd(r, kQuotes);
  std::string s = Encode(r);
  RE2::Replace(&s, kNumber, "");
  const std::u32string rest = Decode(s);
  s = Encode(TrimEnd(rest, U"。.！!；;，,：: "));
  return textcut::Cut(s, 24, 48);
}

}  // namespace internal

std::vector<library::Chapter> Rough(const Doc& doc, double end) {
  const auto& cues = doc.Cues;
  if (end <= 0) end = LastEnd(doc);
  if (cues.empty()) return {};
  size_t n = size_t(std::clamp(std::round(end / kSecondsPerChapter), double(kMinChapters),
                               double(kMaxChapters)));
  n = std::min(n, cues.size());
  const double min_dist = end / (2 * double(n));

  struct Gap {
    size_t cue;
    double length;
  };
  std::vector<Gap> gaps;
  for (size_t k = 1; k < cues.size(); k++) {
    double pause = cues[k].Start - cues[k - 1].End;
    if (pause >= 1) gaps.push_back({k, pause});
  }
  std::stable_sort(gaps.begin(), gaps.end(),
                   [](const Gap& a, const Gap& b) { return a.length > b.length; });

  std::vector<size_t> starts = {0};
  if (gaps.size() + 1 >= n) {
    for (const Gap& g : gaps) {
      if (starts.size() >= n) break;
      const double t = cues[g.cue].Start;
      bool far = std::all_of(starts.begin(), starts.end(), [&](size_t s) {
        return std::abs(t - cues[s].Start) >= min_dist;
      });
      if (far) starts.push_back(g.cue);
    }
  }
  if (starts.size() < n) {
    starts = {0};
    for (size_t j = 1; j < n; j++) {
      const double moment = end * double(j) / double(n) + 0.05;
      size_t at = 0;
      for (size_t i = 0; i < cues.size() && cues[i].Start <= moment; i++) at = i;
      if (at > starts.back()) starts.push_back(at);
    }
  }
  std::sort(starts.begin(), starts.end());
  std::vector<library::Chapter> out;
  for (size_t i = 0; i < starts.size(); i++) {
    out.push_back({i == 0 ? 0 : cues[starts[i]].Start,
                   internal::FirstWords(cues[starts[i]].Text)});
  }
  return out;
}

engine::protocol::LLMGenerateParams TitlesRequest(
    const Doc& doc, const std::vector<library::Chapter>& chapters, double end) {
  if (end <= 0) end = LastEnd(doc);
  const bool zh = textcut::MostlyCJK(doc.Text(), 2);
  const size_t n = chapters.size();
  const size_t budget = std::max<size_t>(7000 / std::max<size_t>(n, 1), 60);
  std::string lines;
  for (size_t i = 0; i < n; i++) {
    const double from = chapters[i].Start;
    const double to = i + 1 < n ? chapters[i + 1].Start : end;
    std::string text;
    for (const Cue& c : doc.Cues) {
      if (c.Start < from - 0.05 || c.Start >= to) continue;
      if (!text.empty() && !zh) text += ' ';
      text += internal::Trim(c.Text);
    }
    const std::u32string r = Decode(text);
    if (r.size() > budget) text = Encode(std::u32string_view(r).substr(0, budget)) + "…";
    const std::string a = humanize::Clock(from, humanize::kCut);
    const std::string b = humanize::Clock(to, humanize::kCut);
    lines += zh ? core::Sprintf("第 %d 段 [%s–%s]：%s\n", i + 1, a, b, text)
                : core::Sprintf("Part %d [%s–%s]: %s\n", i + 1, a, b, text);
  }
  engine::protocol::LLMGenerateParams p;
  p.messages = {
      {"system", std::string(zh ? kSystemZH : kSystemEN)},
      {"user", zh ? core::Sprintf("共 %d 段：\n%s", n, lines)
                  : core::Sprintf("%d parts:\n%s", n, lines)},
  };
  p.maxTokens = int64_t(40 * n + 60);
  p.temperature = 0.0;
  p.json = true;
  const std::string schema = core::Sprintf(
      "{\"type\":\"object\",\"properties\":{\"titles\":{\"type\":\"array\","
      "\"minItems\":%d,\"maxItems\":%d,\"items\":{\"type\":\"string\"%s}}},"
      "\"required\":[\"titles\"]}",
      n, n, engine::proto::MaxLength(40));
  if (auto j = core::ParseJSON(schema)) p.schema = engine::protocol::JSONValue::FromJson(*j);
  return p;
}

core::Result<std::vector<library::Chapter>> ParseTitles(
    std::string_view answer, const std::vector<library::Chapter>& chapters) {
  std::string text = internal::Trim(answer);
  size_t open = text.find('{');
  size_t close = text.rfind('}');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    text = text.substr(open, close - open + 1);
  }
  auto fail = [](std::string_view why) {
    return core::Fail(core::Error("no chapters in the answer: " + std::string(why)));
  };
  auto json = core::ParseJSON(text);
  if (!json) return fail(json.error().Message());
  const core::Json* list = json->is_object() ? core::FindKey(*json, "titles") : nullptr;
  if (list == nullptr || !list->is_array()) return fail("no list of titles");
  std::vector<std::string> titles;
  for (const auto& t : *list) {
    if (!t.is_string()) return fail("a title that is not a text");
    titles.push_back(t.get<std::string>());
  }
  if (titles.empty()) return fail("the list of titles is empty");
  std::vector<library::Chapter> out;
  for (size_t i = 0; i < chapters.size(); i++) {
    std::string title = i < titles.size() ? internal::CleanTitle(titles[i]) : "";
    if (title.empty()) title = chapters[i].Title;
    if (!out.empty() && out.back().Title == title) continue;
    out.push_back({chapters[i].Start, title});
  }
  return out;
}

}  // namespace lumbra::transcript
