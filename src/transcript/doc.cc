#include "transcript/doc.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/json.h"
#include "core/utf8.h"
#include "textcut/runes.h"
#include "textcut/script.h"
#include "transcript/runes_internal.h"

namespace lumbra::transcript {

using internal::CountLetters;
using internal::Decode;
using internal::Encode;
using internal::In;
using internal::IsBlank;
using internal::IsLetterOrDigit;
using internal::Lower;
using internal::TrimRunes;

namespace {

// [from, to) in code points.
struct Range {
  size_t from;
  size_t to;
};

constexpr std::u32string_view kSentenceEnds = U"。！？!?；;…";
constexpr std::u32string_view kClosers =
    U"\u201D\u0022\u300D\u300F\uFF09\u0029\uFF0C\u002C\u3001";
constexpr std::u32string_view kSoftBreaks =
    U"\uFF0C\u3001\u002C\uFF1A\u003A\uFF1B\u003B\uFF09\u0029\u300D\u300F\u201D\u0022";
constexpr double kAlignPad = 0.25;

size_t LineLimit(std::string_view text) {
  return textcut::MostlyCJK(text, 2) ? 32 : 84;
}

// True when the full stop at r[i] ends an abbreviation or an initial.
bool Abbreviation(std::u32string_view r, size_t i) {
  size_t k = i;
  while (k > 0 && textcut::IsLetter(r[k - 1])) k--;
  if (k == i) return false;
  std::u32string word;
  for (size_t j = k; j < i; j++) word += Lower(r[j]);
  for (std::u32string_view w : {U"dr", U"mr", U"ms", U"mrs", U"no", U"st", U"vs", U"etc"}) {
    if (word == w) return true;
  }
  size_t m = i;
  while (m > 0 && (textcut::IsLetter(r[m - 1]) || r[m - 1] == U'.')) m--;
  std::u32string dotted;
  for (size_t j = m; j < i; j++) dotted += Lower(r[j]);
  if (dotted == U"e.g" || dotted == U"i.e") return true;
  return i - k == 1 && internal::IsUpper(r[k]);
}

void CutLong(std::u32string_view r, size_t limit, size_t from, size_t to,
             std::vector<Range>& out) {
  while (to - from > limit) {
    size_t cut = 0;
    const size_t low = from + limit / 3;
    for (size_t k = from + limit - 1; k > low && cut == 0; k--) {
      if (In(kSoftBreaks, r[k])) cut = k + 1;
    }
    for (size_t k = from + limit - 1; k > low && cut == 0; k--) {
      if (IsBlank(r[k])) cut = k + 1;
    }
    if (cut == 0) cut = from + limit;
    out.push_back({from, cut});
    from = cut;
  }
  out.push_back({from, to});
}

std::vector<Range> JoinShort(std::u32string_view r, const std::vector<Range>& ranges,
                             size_t limit) {
  std::vector<Range> out;
  for (const Range& g : ranges) {
    if (!out.empty() &&
        CountLetters(r.substr(out.back().from, out.back().to - out.back().from)) < 6 &&
        g.to - out.back().from <= limit) {
      out.back().to = g.to;
    } else {
      out.push_back(g);
    }
  }
  return out;
}

std::vector<Range> Pieces(std::u32string_view r, size_t limit) {
  std::vector<Range> sentences;
  const size_t n = r.size();
  size_t prev = 0;
  for (size_t i = 0; i < n; i++) {
    char32_t c = r[i];
    bool brk = In(kSentenceEnds, c) ||
               (c == U'.' && (i + 1 == n || IsBlank(r[i + 1])) && !Abbreviation(r, i));
    if (!brk) continue;
    size_t j = i + 1;
    while (j < n && In(kClosers, r[j])) j++;
    if (j > prev) sentences.push_back({prev, j});
    prev = j;
    i = j - 1;
  }
  if (prev < n) sentences.push_back({prev, n});
  std::vector<Range> cut;
  for (const Range& s : sentences) {
    if (s.to - s.from > limit) {
      CutLong(r, limit, s.from, s.to, cut);
    } else {
      cut.push_back(s);
    }
  }
  return JoinShort(r, cut, limit);
}

std::vector<Cue> SplitTimed(std::string_view text, double start, double end) {
  std::u32string r = Decode(text);
  if (r.empty()) return {};
  const double span = std::max(end, start) - start;
  const double n = double(r.size());
  std::vector<Cue> cues;
  for (const Range& g : Pieces(r, LineLimit(text))) {
    std::u32string_view t = TrimRunes(std::u32string_view(r).substr(g.from, g.to - g.from));
    if (t.empty()) continue;
    cues.push_back({RoundMillis(start + span * double(g.from) / n),
                    RoundMillis(start + span * double(g.to) / n), Encode(t)});
  }
  return cues;
}

void FillEnds(std::vector<Cue>& cues, double duration) {
  for (size_t i = 0; i < cues.size(); i++) {
    Cue& c = cues[i];
    if (c.End > c.Start) continue;
    if (i + 1 < cues.size()) {
      c.End = std::max(cues[i + 1].Start, c.Start);
    } else {
      c.End = duration > c.Start ? duration : c.Start + 30;
    }
  }
}

// The segment entries of a stored transcript; none when they are not an
// array of number arrays.
std::vector<std::vector<double>> Entries(std::string_view segments) {
  auto json = core::ParseJSON(segments);
  if (!json || !json->is_array()) return {};
  std::vector<std::vector<double>> out;
  for (const auto& e : *json) {
    if (!e.is_array()) return {};
    std::vector<double> nums;
    for (const auto& v : e) {
      if (!v.is_number()) return {};
      nums.push_back(v.get<double>());
    }
    out.push_back(std::move(nums));
  }
  return out;
}

std::vector<Cue> ByOffsets(std::string_view content,
                           const std::vector<std::vector<double>>& entries,
                           double duration) {
  std::u32string r = Decode(content);
  if (entries.empty()) {
    return {{0, std::max(duration, 1.0), Encode(TrimRunes(r))}};
  }
  const double n = double(r.size());
  auto offset = [&](double v, double low) {
    double t = std::trunc(v);
    if (!(t >= low)) t = low;  // also a NaN
    return size_t(std::min(t, n));
  };
  std::vector<Cue> cues;
  for (size_t i = 0; i < entries.size(); i++) {
    const auto& e = entries[i];
    if (e.size() < 2) continue;
    size_t from = offset(e[1], 0);
    size_t to = r.size();
    if (i + 1 < entries.size() && entries[i + 1].size() >= 2) {
      to = offset(entries[i + 1][1], double(from));
    }
    std::u32string_view t = TrimRunes(std::u32string_view(r).substr(from, to - from));
    if (t.empty()) continue;
    cues.push_back({e[0], e.size() >= 3 ? e[2] : 0, Encode(t)});
  }
  FillEnds(cues, duration);
  return cues;
}

void AppendNumber(std::string& out, double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

double RoundMillis(double seconds) { return std::round(seconds * 1000) / 1000; }

std::vector<Cue> Split(const std::vector<engine::protocol::Segment>& segments) {
  std::vector<Cue> cues;
  for (const auto& s : segments) {
    auto part = SplitTimed(internal::Trim(s.text), s.start, s.end);
    cues.insert(cues.end(), std::make_move_iterator(part.begin()),
                std::make_move_iterator(part.end()));
  }
  return cues;
}

Doc Doc::FromText(const library::Text& text, double duration) {
  Doc d{.Lang = text.Lang, .ModelFP = text.ModelFP, .Updated = text.UpdatedAt};
  if (internal::Trim(text.Content).empty()) return d;
  auto entries = Entries(text.Segments);
  std::vector<std::string_view> lines;
  std::string_view rest = text.Content;
  for (;;) {
    size_t nl = rest.find('\n');
    lines.push_back(rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (lines.size() != entries.size()) {
    d.Cues = ByOffsets(text.Content, entries, duration);
    return d;
  }
  for (size_t i = 0; i < lines.size(); i++) {
    const auto& e = entries[i];
    d.Cues.push_back({e.empty() ? 0 : e[0], e.size() >= 3 ? e[2] : 0,
                      internal::Trim(lines[i])});
  }
  FillEnds(d.Cues, duration);
  return d;
}

library::Text Doc::Stored() const {
  library::Text t{.Kind = std::string(kTextKind), .Lang = Lang, .ModelFP = ModelFP,
                  .UpdatedAt = Updated};
  std::string segments = "[";
  size_t offset = 0;
  for (size_t i = 0; i < Cues.size(); i++) {
    std::string line = internal::Trim(Cues[i].Text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (i > 0) {
      t.Content += '\n';
      segments += ',';
    }
    t.Content += line;
    segments += '[';
    AppendNumber(segments, RoundMillis(Cues[i].Start));
    segments += ',';
    AppendNumber(segments, double(offset));
    segments += ',';
    AppendNumber(segments, RoundMillis(Cues[i].End));
    segments += ']';
    offset += core::RuneCount(line) + 1;
  }
  t.Segments = segments + "]";
  return t;
}

Doc Doc::Resplit() const {
  if (Cues.empty() || ModelFP.empty() || ModelFP.starts_with("user")) return *this;
  bool too_long = std::any_of(Cues.begin(), Cues.end(), [](const Cue& c) {
    return core::RuneCount(c.Text) > LineLimit(c.Text);
  });
  if (!too_long) return *this;
  Doc d = *this;
  d.Cues.clear();
  for (const Cue& c : Cues) {
    auto part = SplitTimed(c.Text, c.Start, c.End);
    d.Cues.insert(d.Cues.end(), part.begin(), part.end());
  }
  return d;
}

Doc Doc::Edited(size_t index, std::string_view text) const {
  if (index >= Cues.size()) return *this;
  Doc d = *this;
  std::u32string collapsed;
  const std::u32string runes = Decode(text);
  for (char32_t c : TrimRunes(runes)) {
    if (IsBlank(c)) {
      if (!collapsed.empty() && collapsed.back() == U' ') continue;
      c = U' ';
    }
    collapsed += c;
  }
  d.Cues[index].Text = Encode(collapsed);
  d.ModelFP = Aligned() ? "user+al1" : "user";
  return d;
}

std::vector<size_t> Doc::Find(std::string_view query) const {
  std::string q = internal::LowerText(internal::Trim(query));
  std::vector<size_t> out;
  if (q.empty()) return out;
  for (size_t i = 0; i < Cues.size(); i++) {
    if (internal::LowerText(Cues[i].Text).find(q) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::string Doc::Text() const {
  std::string out;
  for (size_t i = 0; i < Cues.size(); i++) {
    if (i > 0) out += '\n';
    out += Cues[i].Text;
  }
  return out;
}

int Doc::At(double seconds) const {
  int at = -1;
  for (size_t i = 0; i < Cues.size() && Cues[i].Start <= seconds + 0.05; i++) at = int(i);
  return at;
}

double Doc::Duration() const { return Cues.empty() ? 0 : Cues.back().End; }

bool Doc::ByUser() const {
  return !Cues.empty() && (ModelFP.empty() || ModelFP.starts_with("user"));
}

bool Doc::Aligned() const { return EndsWith(ModelFP, "+al1"); }

bool Doc::Empty() const {
  return std::all_of(Cues.begin(), Cues.end(),
                     [](const Cue& c) { return internal::Trim(c.Text).empty(); });
}

std::vector<AlignWindow> Doc::AlignWindows() const {
  std::vector<AlignWindow> out;
  auto close = [&](size_t from, size_t to) {
    std::string joined;
    for (size_t i = from; i < to; i++) joined += Cues[i].Text;
    if (!textcut::MostlyCJK(joined, 2)) {
      joined.clear();
      for (size_t i = from; i < to; i++) {
        if (i > from) joined += ' ';
        joined += Cues[i].Text;
      }
    }
    if (internal::Trim(joined).empty()) return;
    double start = std::max(0.0, Cues[from].Start - kAlignPad);
    out.push_back({from, to, start, Cues[to - 1].End + kAlignPad - start,
                   std::move(joined)});
  };
  bool open = false;
  size_t from = 0;
  for (size_t i = 0; i < Cues.size(); i++) {
    if (open && (Cues[i].End > Cues[from].Start + 29.5 ||
                 Cues[i].Start - Cues[i - 1].End > 2)) {
      close(from, i);
      open = false;
    }
    if (!open) {
      open = true;
      from = i;
    }
  }
  if (open) close(from, Cues.size());
  return out;
}

int Doc::ApplyWords(const AlignWindow& window,
                    const std::vector<engine::protocol::Word>& words) {
  struct Mark {
    char32_t r;
    size_t word;
  };
  std::vector<Mark> flat;
  for (size_t w = 0; w < words.size(); w++) {
    for (char32_t c : Decode(words[w].text)) {
      if (IsLetterOrDigit(c)) flat.push_back({Lower(c), w});
    }
  }
  size_t cursor = 0;
  int count = 0;
  const size_t to = std::min(window.To, Cues.size());
  for (size_t i = window.From; i < to; i++) {
    std::optional<size_t> first, last;
    for (char32_t c : Decode(Cues[i].Text)) {
      if (!IsLetterOrDigit(c)) continue;
      c = Lower(c);
      for (size_t p = cursor; p < cursor + 4 && p < flat.size(); p++) {
        if (flat[p].r != c) continue;
        if (!first) first = p;
        last = p;
        cursor = p + 1;
        break;
      }
    }
    if (!first) continue;
    Cues[i].Start = RoundMillis(words[flat[*first].word].start);
    Cues[i].End = RoundMillis(words[flat[*last].word].end);
    count++;
  }
  Tidy(window.From, window.To);
  return count;
}

void Doc::Tidy(size_t from, size_t to) {
  to = std::min(to, Cues.size());
  for (size_t i = from; i < to; i++) {
    Cue& c = Cues[i];
    if (i > 0) {
      Cue& prev = Cues[i - 1];
      if (c.Start < prev.End) {
        if (c.Start >= prev.Start) {
          prev.End = c.Start;
        } else {
          c.Start = prev.End;
        }
      }
    }
    if (c.End - c.Start < 0.2) c.End = RoundMillis(c.Start + 0.2);
  }
}

}  // namespace lumbra::transcript
