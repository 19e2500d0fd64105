#include "transcript/export.h"

#include <cmath>
#include <cstdint>

#include "core/format.h"
#include "humanize/durations.h"
#include "textcut/script.h"
#include "transcript/runes_internal.h"

namespace lumbra::transcript {

using internal::Decode;
using internal::Encode;
using internal::In;
using internal::TrimRunes;

namespace {

constexpr double kMinCue = 0.2;

struct Part {
  std::string title;
  double start = 0;
  std::vector<const Cue*> cues;
};

std::string Stamp(char sep, double seconds) {
  if (!(seconds > 0)) seconds = 0;
  int64_t ms = int64_t(std::round(seconds * 1000));
  return core::Sprintf("%02d:%02d:%02d%s%03d", ms / 3600000, ms / 60000 % 60,
                       ms / 1000 % 60, std::string(1, sep), ms % 1000);
}

std::string Wrap(std::string_view text) {
  const std::u32string runes = Decode(text);
  std::u32string_view r = TrimRunes(runes);
  const std::string trimmed = Encode(r);
  const bool cjk = textcut::MostlyCJK(trimmed, 2);
  const size_t n = r.size();
  if (n <= (cjk ? 16u : 42u)) return trimmed;
  const size_t m = n / 2;
  auto counts = [&](size_t v) {
    return v > 0 && v < n && (r[v] == U' ' || In(U"，、,：:；;", r[v - 1]));
  };
  size_t at = 0;
  for (size_t i = 0; i < n / 3 && at == 0; i++) {
    if (counts(m + i)) {
      at = m + i;
    } else if (i <= m && counts(m - i)) {
      at = m - i;
    }
  }
  if (at == 0) {
    if (!cjk) return trimmed;
    at = m;
  }
  return Encode(TrimRunes(r.substr(0, at))) + "\n" + Encode(TrimRunes(r.substr(at)));
}

bool Blank(const Cue& c) { return TrimRunes(Decode(c.Text)).empty(); }

std::string SRT(const Doc& doc) {
  std::string out;
  int number = 0;
  for (const Cue& c : doc.Cues) {
    if (Blank(c)) continue;
    out += core::Sprintf("%d\n%s --> %s\n%s\n\n", ++number, Stamp(',', c.Start),
                         Stamp(',', std::max(c.End, c.Start + kMinCue)), Wrap(c.Text));
  }
  return out;
}

std::string VTTEscape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s.substr(i, 3) == "-->") {
      out += "→";
      i += 2;
    } else if (s[i] == '&') {
      out += "&amp;";
    } else if (s[i] == '<') {
      out += "&lt;";
    } else if (s[i] == '>') {
      out += "&gt;";
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string VTT(const Doc& doc) {
  std::string out = "WEBVTT\n\n";
  for (const Cue& c : doc.Cues) {
    if (Blank(c)) continue;
    out += core::Sprintf("%s --> %s\n%s\n\n", Stamp('.', c.Start),
                         Stamp('.', std::max(c.End, c.Start + kMinCue)),
                         VTTEscape(Wrap(c.Text)));
  }
  return out;
}

std::vector<Part> ByChapter(const Doc& doc, const std::vector<library::Chapter>& chapters) {
  std::vector<Part> parts;
  Part open;
  size_t next = 0;
  auto emit = [&] {
    if (!open.title.empty() || !open.cues.empty()) parts.push_back(std::move(open));
    open = Part{};
  };
  for (const Cue& c : doc.Cues) {
    while (next < chapters.size() && chapters[next].Start <= c.Start + 0.05) {
      emit();
      open.title = chapters[next].Title;
      open.start = chapters[next].Start;
      next++;
    }
    open.cues.push_back(&c);
  }
  emit();
  return parts;
}

bool EndsCJK(std::string_view paragraph) {
  const std::u32string r = Decode(paragraph);
  return !r.empty() && (textcut::IsCJKRune(r.back()) || In(U"。！？，、；：", r.back()));
}

std::string JoinLines(const std::vector<const Cue*>& cues) {
  std::string out;
  for (const Cue* c : cues) {
    std::string t = internal::Trim(c->Text);
    if (!out.empty() && !(textcut::MostlyCJK(t, 2) && EndsCJK(out))) out += ' ';
    out += t;
  }
  return out;
}

std::string Plain(const Doc& doc, const std::vector<library::Chapter>& chapters) {
  std::string out;
  for (const Part& p : ByChapter(doc, chapters)) {
    if (!out.empty()) out += "\n\n";
    if (!p.title.empty()) out += p.title + "\n";
    out += JoinLines(p.cues);
  }
  if (!out.empty()) out += '\n';
  return out;
}

std::string MDEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '*': out += "\\*"; break;
      case '_': out += "\\_"; break;
      case '[': out += "\\["; break;
      case ']': out += "\\]"; break;
      case '#': out += "\\#"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Markdown(const Doc& doc, std::string_view title,
                     const std::vector<library::Chapter>& chapters) {
  std::string out;
  if (!title.empty()) out += "# " + MDEscape(title) + "\n\n";
  for (const Part& p : ByChapter(doc, chapters)) {
    if (!p.title.empty()) {
      out += core::Sprintf("## [%s] %s\n\n", humanize::Clock(p.start, humanize::kCut),
                           MDEscape(p.title));
    }
    for (const Cue* c : p.cues) {
      out += core::Sprintf("**[%s]** %s  \n", humanize::Clock(c->Start, humanize::kCut),
                           MDEscape(c->Text));
    }
    out += '\n';
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out + "\n";
}

}  // namespace

std::string Ext(std::string_view format) { return "." + std::string(format); }

bool Subtitles(std::string_view format) { return format == "srt" || format == "vtt"; }

std::string Export(const Doc& doc, std::string_view format, std::string_view title,
                   const std::vector<library::Chapter>& chapters) {
  if (format == "md") return Markdown(doc, title, chapters);
  if (format == "srt") return SRT(doc);
  if (format == "vtt") return VTT(doc);
  return Plain(doc, chapters);
}

}  // namespace lumbra::transcript
