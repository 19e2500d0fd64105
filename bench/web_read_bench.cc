// Reading web pages: per page, the bound, the parse into our tree, the page's
// facts and its article, beside the bare gumbo parse and beside
// python3-readability (a separate program reading the same files); and one
// 8 MiB hostile page end to end.
//
// The pages are made here: about 40 article pages of 50 KB to 2 MB with a
// menu, a sidebar, the article's paragraphs and a comment section.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "childproc/run.h"
#include "core/context.h"
#include "html/parse.h"
#include "scratch.h"
#include "web/article.h"
#include "web/bound.h"
#include "web/decode.h"
#include "web/meta.h"

namespace lumbra {
namespace {

constexpr int kPages = 40;

// A small deterministic source of words.
class Words {
 public:
  explicit Words(uint32_t seed) : state_(seed) {}
  std::string_view Next() {
    static constexpr std::string_view kWords[] = {
        "river", "town", "people", "spring", "council", "bridge", "water", "night",
        "morning", "market", "school", "road", "field", "weather", "history", "story",
        "report", "family", "house", "storm", "harbour", "train", "station", "garden",
        "village", "winter", "summer", "meeting", "letter", "mayor", "doctor", "teacher",
        "north", "south", "quickly", "slowly", "again", "before", "after", "because",
        "the", "a", "of", "and", "to", "in", "was", "were", "had", "said"};
    state_ = state_ * 1664525u + 1013904223u;
    return kWords[(state_ >> 8) % std::size(kWords)];
  }
  uint32_t Below(uint32_t n) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % n;
  }

 private:
  uint32_t state_;
};

std::string Sentence(Words& w, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i > 0) s += (w.Below(9) == 0) ? ", " : " ";
    s += w.Next();
  }
  s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s + ". ";
}

std::string Paragraph(Words& w) {
  std::string p;
  int sentences = 3 + static_cast<int>(w.Below(5));
  for (int i = 0; i < sentences; ++i) p += Sentence(w, 8 + static_cast<int>(w.Below(14)));
  return p;
}

// One article page of about target bytes.
std::string MakePage(int index, size_t target) {
  Words w(static_cast<uint32_t>(index) * 7919u + 17u);
  std::string page =
      "<!DOCTYPE html><html lang=en><head><meta charset=utf-8><title>Story " +
      std::to_string(index) +
      " – Town News</title><meta property='og:site_name' content='Town News'>"
      "<meta property='og:image' content='/img/lead.jpg'>"
      "<meta name=keywords content='town, river, news'>"
      "<link rel=icon sizes=32x32 href=/i32.png><link rel=apple-touch-icon href=/i180.png>"
      "<script type='application/ld+json'>{\"@context\":\"https://schema.org\","
      "\"@type\":\"NewsArticle\",\"headline\":\"Story\",\"datePublished\":"
      "\"2024-05-06T07:08:09Z\",\"author\":[{\"name\":\"Ann\"},{\"name\":\"Bo\"}]}</script>"
      "<style>body{font:16px serif}.menu li{display:inline}</style>"
      "<script>window.dataLayer=[];function track(){}</script></head><body>"
      "<header class=site-header><nav><ul class=menu>";
  for (int i = 0; i < 40 + index * 4; ++i) {
    page += "<li><a href='/section/" + std::to_string(i) + "'>" + std::string(w.Next()) +
            " " + std::string(w.Next()) + "</a></li>";
  }
  page += "</ul></nav></header><div class=layout><aside class=sidebar><h3>Most read</h3><ul>";
  for (int i = 0; i < 15; ++i) {
    page += "<li><a href='/story/" + std::to_string(i) + "'>" + Sentence(w, 6) + "</a></li>";
  }
  page += "</ul><div class=ad-slot><img src='/ad.gif'></div></aside>"
          "<main><article class=story><h1>Story " + std::to_string(index) + "</h1>"
          "<p class=byline>By Ann and Bo</p>";
  // The article takes about a third of the page, the comments the rest.
  size_t article_end = page.size() + target / 3;
  while (page.size() < article_end) {
    page += "<p>" + Paragraph(w) + "</p>";
    if (w.Below(6) == 0) page += "<h2>" + Sentence(w, 4) + "</h2>";
    if (w.Below(8) == 0) {
      page += "<figure><img src='/img/" + std::to_string(w.Below(1000)) +
              ".jpg'><figcaption>" + Sentence(w, 7) + "</figcaption></figure>";
    }
  }
  page += "</article><section id=comments class=comments><h3>Comments</h3>";
  while (page.size() < target) {
    page += "<div class=comment><div class=comment-author><a href='/u/" +
            std::to_string(w.Below(9999)) + "'>" + std::string(w.Next()) +
            "</a></div><div class=comment-body><p>" + Paragraph(w) +
            "</p></div><div class=comment-actions><a href='#reply'>Reply</a> "
            "<a href='#like'>Like</a></div></div>";
  }
  page += "</section></main></div><footer><p>Copyright Town News. All rights reserved."
          "</p></footer><script>track('view')</script></body></html>";
  return page;
}

struct Corpus {
  bench::Scratch scratch{"web-read"};
  std::vector<std::string> files;
  std::vector<std::string> pages;
  size_t bytes = 0;

  Corpus() {
    for (int i = 0; i < kPages; ++i) {
      // 50 KB to 2 MB, spread evenly on a log scale.
      double f = static_cast<double>(i) / (kPages - 1);
      size_t target = static_cast<size_t>(50'000.0 * std::pow(40.0, f));
      std::string page = MakePage(i, target);
      std::string path = scratch.Dir() + "/page-" + std::to_string(i) + ".html";
      std::ofstream(path, std::ios::binary) << page;
      bytes += page.size();
      files.push_back(path);
      pages.push_back(std::move(page));
    }
  }
};

Corpus& Pages() {
  static Corpus corpus;
  return corpus;
}

void BM_OurRead(benchmark::State& state) {
  Corpus& c = Pages();
  size_t articles = 0, clean = 0;
  double seconds = 0;
  for (auto _ : state) {
    articles = clean = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& raw : c.pages) {
      std::string text = web::DecodeHTML(raw, "");
      web::Bounded b = web::BoundHTML(text);
      auto doc = html::Parse(b.html);
      if (!doc) continue;
      web::Meta meta = web::ParseMeta(doc->Root(), "https://news.example/story");
      benchmark::DoNotOptimize(meta);
      auto article = web::ReadArticle(doc->Root(), "https://news.example/story");
      articles += article.has_value();
      // The comment section's links never reach the article.
      clean += article && article->Text.find("Reply") == std::string::npos &&
               article->Text.find("Most read") == std::string::npos;
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["pages"] = kPages;
  state.counters["articles"] = static_cast<double>(articles);
  state.counters["without_furniture"] = static_cast<double>(clean);
  state.counters["MB"] = static_cast<double>(c.bytes) / 1e6;
  state.counters["ms/page"] = seconds * 1000 / kPages;
  state.SetBytesProcessed(static_cast<int64_t>(c.bytes) * state.iterations());
}
BENCHMARK(BM_OurRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GumboParseOnly(benchmark::State& state) {
  Corpus& c = Pages();
  for (auto _ : state) {
    for (const std::string& raw : c.pages) {
      GumboOptions options = kGumboDefaultOptions;
      options.max_errors = 0;
      GumboOutput* out = gumbo_parse_with_options(&options, raw.data(), raw.size());
      benchmark::DoNotOptimize(out);
      gumbo_destroy_output(&options, out);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(c.bytes) * state.iterations());
}
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OurParseOnly(benchmark::State& state) {
  Corpus& c = Pages();
  for (auto _ : state) {
    for (const std::string& raw : c.pages) {
      auto doc = html::Parse(raw);
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(c.bytes) * state.iterations());
}
BENCHMARK(BM_OurParseOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

// python3-readability over the same files, timed inside the program (its
// start-up and imports left out).
void BM_PythonReadability(benchmark::State& state) {
  Corpus& c = Pages();
  const std::string script = c.scratch.Dir() + "/read.py";
  std::ofstream(script) << R"(import sys, time
try:
    from readability import Document
except ImportError:
    print("missing")
    sys.exit(0)
total = 0.0
found = 0
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        raw = f.read()
    t = time.perf_counter()
    doc = Document(raw)
    summary = doc.summary()
    doc.title()
    total += time.perf_counter() - t
    found += len(summary) > 0
print("%f %d" % (total, found))
)";
  // The Debian package serves the system's Python, which a PATH may hide.
  std::string python = "/usr/bin/python3";
  if (!childproc::IsExecutableFile(python)) {
    auto found = childproc::LookPath("python3");
    if (!found) {
      state.SkipWithError("python3 is not installed");
      return;
    }
    python = *found;
  }
  double seconds = 0;
  int found = 0;
  for (auto _ : state) {
    childproc::Command cmd;
    cmd.path = python;
    cmd.args.push_back(script);
    for (const std::string& f : c.files) cmd.args.push_back(f);
    cmd.stdout_limit = 4096;
    childproc::Output out;
    auto ran = childproc::Run(core::Context::Background(), cmd, &out);
    if (!ran) {
      state.SkipWithError(ran.error().Message().c_str());
      return;
    }
    if (out.stdout_data.starts_with("missing")) {
      state.SkipWithError("python3-readability is not installed (scripts/install-deps --bench)");
      return;
    }
    if (std::sscanf(out.stdout_data.c_str(), "%lf %d", &seconds, &found) != 2) {
      state.SkipWithError(("unexpected output: " + out.stdout_data).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["articles"] = found;
  state.counters["ms/page"] = seconds * 1000 / kPages;
}
BENCHMARK(BM_PythonReadability)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// An 8 MiB page made to cost: 50,000 nested elements, then 300,000 short
// tokens, then a long run of attributes, in a declared but wrong charset.
void BM_HostilePage(benchmark::State& state) {
  std::string page = "<html><head><meta charset=windows-1252><title>x</title></head><body>";
  for (int i = 0; i < 50'000; ++i) page += "<div class=a>";
  for (int i = 0; i < 300'000; ++i) page += "<b>x</b>";
  while (page.size() < (8u << 20) - 64) page += "<p a=1 b=2 c=3 d=4 e=5 f=6 g=7>t</p>";
  page.resize(8u << 20, 'z');
  size_t kept = 0;
  for (auto _ : state) {
    std::string text = web::DecodeHTML(page, "");
    web::Bounded b = web::BoundHTML(text);
    kept = b.html.size();
    auto doc = html::Parse(b.html);
    if (!doc) continue;
    web::Meta meta = web::ParseMeta(doc->Root(), "https://x/");
    benchmark::DoNotOptimize(meta);
    auto article = web::ReadArticle(doc->Root(), "https://x/");
    benchmark::DoNotOptimize(article);
  }
  state.counters["kept_bytes"] = static_cast<double>(kept);
  state.SetBytesProcessed(static_cast<int64_t>(page.size()) * state.iterations());
}
BENCHMARK(BM_HostilePage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace lumbra
