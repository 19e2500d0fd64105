#include "web/article.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/strings.h"
#include "core/utf8.h"
#include "html/render.h"
#include "html/tree.h"
#include "web/article_text.h"
#include "web/meta.h"
#include "web/text.h"

namespace lumbra::web {
namespace {

// How the reading is tuned: candidates kept, the length an article should
// reach before fewer cleanups are tried, the tags whose text is scored, and
// the class kept on the output.
constexpr size_t kTopCandidates = 5;
constexpr size_t kCharThreshold = 500;
constexpr std::string_view kScoredTags[] = {"section", "h2", "h3", "h4", "h5", "h6",
                                            "p",       "td", "pre"};
constexpr std::string_view kKeptClass = "page";

// The cleanups of one attempt; later attempts drop them in this order.
enum Cleanup : unsigned {
  kStripUnlikely = 1,
  kWeighClasses = 2,
  kCleanConditionally = 4,
};

// The class and id of an element, lower-cased, for the word tests.
std::string ClassAndID(const html::Node* n) {
  std::string s = core::ToLowerASCII(html::Attr(n, "class"));
  s += ' ';
  s += core::ToLowerASCII(html::Attr(n, "id"));
  return s;
}

// Words in a class or id that mark what surrounds an article.
bool Unlikely(std::string_view words) {
  return ContainsAny(words, {"banner", "breadcrumb", "combx", "comment", "community",
                            "cover-wrap", "disqus", "extra", "footer", "gdpr", "header",
                            "legends", "menu", "related", "remark", "replies", "rss",
                            "shoutbox", "sidebar", "skyscraper", "social", "sponsor",
                            "supplemental", "ad-break", "agegate", "pagination", "pager",
                            "popup", "navbar", "subnav", "widget"}) &&
         !ContainsAny(words, {"article", "body", "column", "content", "main", "shadow"});
}

// The weight of an element's class and id: -25 for each that reads like a
// page's furniture, +25 for each that reads like its text.
int ClassWeight(const html::Node* n) {
  int weight = 0;
  for (std::string_view key : {"class", "id"}) {
    std::string v = core::ToLowerASCII(html::Attr(n, key));
    if (v.empty()) continue;
    if (ContainsAny(v, {"hidden", "banner", "combx", "comment", "com-", "contact", "footer", "gdpr",
      "masthead", "media", "meta", "outbrain", "promo", "related", "scroll", "share",
      "shoutbox", "sidebar", "skyscraper", "sponsor", "shopping", "tags", "widget",
      "nav", "menu", "advert"})) {
      weight -= 25;
    }
    if (ContainsAny(v, {"article", "body", "content", "entry", "hentry", "h-entry",
                        "main", "page", "post", "text", "blog", "story"})) {
      weight += 25;
    }
  }
  return weight;
}

// The text figures of every node, summed over its subtree.
struct Figures {
  size_t chars = 0;       // characters, white space runs counted once
  size_t link_chars = 0;  // of those, inside links
  size_t commas = 0;
  size_t p = 0, img = 0, li = 0;  // elements of these tags, itself included
};
using FigureMap = std::unordered_map<const html::Node*, Figures>;

Figures TextFigures(std::string_view text) {
  Figures f;
  bool space = true;
  for (size_t i = 0; i < text.size();) {
    size_t len;
    char32_t r = core::DecodeRune(text.substr(i), &len);
    i += len;
    if (core::IsSpaceRune(r)) {
      if (!space) ++f.chars;
      space = true;
      continue;
    }
    space = false;
    ++f.chars;
    if (r == ',' || r == 0xFF0C || r == 0x3001) ++f.commas;
  }
  return f;
}

FigureMap Measure(const html::Node* top) {
  FigureMap m;
  html::Traverse(
      top, [&](const html::Node*) { return true; },
      [&](const html::Node* n) {
        Figures f;
        if (n->type == html::NodeType::kText) {
          f = TextFigures(n->data);
        } else {
          for (const html::Node* c = n->first_child; c != nullptr; c = c->next) {
            const Figures& cf = m[c];
            f.chars += cf.chars;
            f.link_chars += cf.link_chars;
            f.commas += cf.commas;
            f.p += cf.p;
            f.img += cf.img;
            f.li += cf.li;
          }
        }
        if (n->Is("a")) f.link_chars = f.chars;
        f.p += n->Is("p");
        f.img += n->Is("img");
        f.li += n->Is("li");
        m[n] = f;
      });
  return m;
}

// The figures of n; none for a node outside the measured tree.
const Figures& FiguresOf(const FigureMap& m, const html::Node* n) {
  static const Figures kNone;
  auto it = m.find(n);
  return it == m.end() ? kNone : it->second;
}

double LinkDensity(const Figures& f) {
  return f.chars == 0 ? 0.0 : static_cast<double>(f.link_chars) / f.chars;
}

bool IsBlock(const html::Node* n) {
  return n->IsElement() &&
         OneOf(n->data, {"p", "div", "section", "article", "table", "ul", "ol", "dl",
                         "pre", "blockquote", "h1", "h2", "h3", "h4", "h5", "h6",
                         "figure", "main", "header", "footer", "aside", "nav", "form",
                         "li", "tr", "td", "img", "video", "iframe", "select"});
}

// A div that holds text and no blocks reads like a paragraph.
bool TextDiv(const html::Node* n) {
  if (!n->Is("div")) return false;
  for (const html::Node* c = n->first_child; c != nullptr; c = c->next) {
    if (IsBlock(c)) return false;
  }
  return true;
}

bool Hidden(const html::Node* n) {
  std::string style = core::ToLowerASCII(html::Attr(n, "style"));
  std::erase(style, ' ');
  return html::HasAttr(n, "hidden") || html::Attr(n, "aria-hidden") == "true" ||
         style.find("display:none") != std::string::npos ||
         style.find("visibility:hidden") != std::string::npos;
}

// Removes what never belongs to an article, and with kStripUnlikely the
// page's furniture.
void Prepare(html::Node* top, unsigned cleanups) {
  std::vector<html::Node*> removed;
  html::Node* n = top;
  while (n != nullptr) {
    bool drop = false;
    if (n->type == html::NodeType::kComment) {
      drop = true;
    } else if (n->IsElement() && n != top) {
      std::string_view tag = n->data;
      drop = OneOf(tag, {"script", "style", "noscript", "template", "link", "meta",
                         "iframe", "object", "embed", "button", "input", "select",
                         "textarea", "head", "dialog"}) ||
             Hidden(n);
      if (!drop && (cleanups & kStripUnlikely) &&
          !OneOf(tag, {"html", "body", "article", "main", "a"})) {
        std::string role = core::ToLowerASCII(html::Attr(n, "role"));
        drop = OneOf(tag, {"nav", "aside", "footer"}) ||
               OneOf(role, {"menu", "menubar", "complementary", "navigation", "alert",
                            "alertdialog", "dialog"}) ||
               Unlikely(ClassAndID(n));
      }
    }
    if (drop) removed.push_back(n);
    n = html::NextInTree(n, top, drop);
  }
  for (html::Node* r : removed) html::Detach(r);
}

int TagScore(const html::Node* n) {
  std::string_view t = n->data;
  if (t == "div" || t == "article" || t == "main") return 5;
  if (OneOf(t, {"pre", "td", "blockquote"})) return 3;
  if (OneOf(t, {"address", "ol", "ul", "dl", "dd", "dt", "li", "form"})) return -3;
  if (OneOf(t, {"h1", "h2", "h3", "h4", "h5", "h6", "th"})) return -5;
  return 0;
}

struct Scored {
  html::Node* node;
  double score;
};

// Scores the blocks of text under top and returns the best candidates,
// highest first; scores holds every candidate's final score.
std::vector<Scored> Score(html::Node* top, const FigureMap& figures, unsigned cleanups,
                          std::unordered_map<const html::Node*, double>& scores) {
  std::vector<html::Node*> blocks;
  html::Walk(top, [&](html::Node* n) {
    if (n->ns == html::Namespace::kHTML &&
        (std::find(std::begin(kScoredTags), std::end(kScoredTags), n->data) !=
             std::end(kScoredTags) ||
         TextDiv(n))) {
      blocks.push_back(n);
    }
    return true;
  });
  std::vector<html::Node*> candidates;
  // Only nodes inside the measured tree become candidates.
  auto init = [&](html::Node* n) {
    if (scores.contains(n) || !figures.contains(n)) return false;
    double s = TagScore(n);
    if (cleanups & kWeighClasses) s += ClassWeight(n);
    scores[n] = s;
    candidates.push_back(n);
    return true;
  };
  for (html::Node* b : blocks) {
    const Figures& f = FiguresOf(figures, b);
    if (f.chars < 25 || b->parent == nullptr || !b->parent->IsElement()) continue;
    double s = 1.0 + static_cast<double>(f.commas) + std::min<double>(f.chars / 100, 3);
    html::Node* parent = b->parent;
    init(parent);
    if (!scores.contains(parent)) continue;
    scores[parent] += s;
    html::Node* grand = parent->parent;
    if (grand != nullptr && grand->IsElement()) {
      init(grand);
      if (scores.contains(grand)) scores[grand] += s / 2;
    }
  }
  std::vector<Scored> top_list;
  for (html::Node* c : candidates) {
    double s = scores[c] * (1.0 - LinkDensity(FiguresOf(figures, c)));
    scores[c] = s;
    top_list.push_back({c, s});
  }
  std::stable_sort(top_list.begin(), top_list.end(),
                   [](const Scored& a, const Scored& b) { return a.score > b.score; });
  if (top_list.size() > kTopCandidates) top_list.resize(kTopCandidates);
  return top_list;
}

bool IsAncestor(const html::Node* a, const html::Node* n) {
  for (const html::Node* p = n->parent; p != nullptr; p = p->parent) {
    if (p == a) return true;
  }
  return false;
}

// When three of the other good candidates sit under one ancestor of the
// best, the article is that ancestor: its text was split into sections.
html::Node* Widen(const std::vector<Scored>& top) {
  html::Node* best = top[0].node;
  std::vector<html::Node*> close;
  for (size_t i = 1; i < top.size(); ++i) {
    if (top[0].score > 0 && top[i].score / top[0].score >= 0.75) close.push_back(top[i].node);
  }
  if (close.size() < 3) return best;
  for (html::Node* a = best->parent; a != nullptr && a->IsElement(); a = a->parent) {
    if (a->Is("body") || a->Is("html")) break;
    size_t under = std::count_if(close.begin(), close.end(),
                                 [&](html::Node* c) { return IsAncestor(a, c); });
    if (under >= 3) return a;
  }
  return best;
}

// True when a sibling of the article joins it.
bool JoinsArticle(const html::Node* sib, const html::Node* best, double best_score,
                  const FigureMap& figures,
                  const std::unordered_map<const html::Node*, double>& scores) {
  if (sib == best) return true;
  double threshold = std::max(10.0, best_score * 0.2);
  double bonus = 0;
  std::string_view cls = html::Attr(best, "class");
  if (!cls.empty() && html::Attr(sib, "class") == cls) bonus = best_score * 0.2;
  if (auto it = scores.find(sib); it != scores.end() && it->second + bonus >= threshold) {
    return true;
  }
  if (!sib->Is("p")) return false;
  const Figures& f = FiguresOf(figures, sib);
  double density = LinkDensity(f);
  if (f.chars > 80 && density < 0.25) return true;
  if (f.chars > 0 && f.chars <= 80 && density == 0) {
    std::string text = Clean(html::TextOf(sib));
    return text.ends_with('.') || text.find(". ") != std::string::npos ||
           text.ends_with("。");
  }
  return false;
}

// Removes the blocks of the article that read like lists of links, forms or
// furniture rather than its text; inner blocks are judged first.
void CleanConditionally(html::Node* article, unsigned cleanups) {
  std::vector<html::Node*> blocks;
  html::Walk(article, [&](html::Node* n) {
    if (n != article && OneOf(n->data, {"table", "ul", "ol", "div", "section", "form",
                                        "aside", "header", "footer", "nav", "h1", "h2"})) {
      blocks.push_back(n);
    }
    return true;
  });
  FigureMap figures = Measure(article);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    html::Node* n = *it;
    const Figures f = FiguresOf(figures, n);
    int weight = (cleanups & kWeighClasses) ? ClassWeight(n) : 0;
    double density = LinkDensity(f);
    bool heading = n->data == "h1" || n->data == "h2";
    bool drop = false;
    if (n->data == "form") {
      // A form within the text asks for something (a sign-up, a comment); one
      // that holds most of the text is a page built inside a form.
      drop = f.chars * 2 < FiguresOf(figures, article).chars;
    } else if (heading) {
      drop = weight < 0 || density > 0.33;
    } else if (weight < 0) {
      drop = true;
    } else if (f.commas < 10) {
      bool list = n->data == "ul" || n->data == "ol";
      drop = (f.img > 1 && f.p * 2 < f.img) || (!list && f.li > f.p + 10) ||
             (f.chars < 25 && (f.img == 0 || f.img > 2)) ||
             (weight < 25 && density > 0.2) || (weight >= 25 && density > 0.5);
    }
    if (!drop) continue;
    // Its figures leave every block around it.
    for (html::Node* a = n->parent; a != nullptr; a = a->parent) {
      Figures& af = figures[a];
      af.chars -= f.chars;
      af.link_chars -= f.link_chars;
      af.commas -= f.commas;
      af.p -= f.p;
      af.img -= f.img;
      af.li -= f.li;
    }
    html::Detach(n);
  }
}

// Class attributes removed except the kept class.
void StripClasses(html::Node* top) {
  html::Walk(top, [](html::Node* n) {
    if (html::HasAttr(n, "class")) {
      if (html::HasClass(n, kKeptClass)) {
        html::SetAttr(n, "class", kKeptClass);
      } else {
        html::DelAttr(n, "class");
      }
    }
    return true;
  });
}

struct Attempt {
  std::string content;
  std::string text;
  size_t chars = 0;
};

// Removes the headings of the article that repeat its title, which is shown
// apart from the text.
void DropTitleHeadings(html::Node* article, std::string_view title_key) {
  if (title_key.empty()) return;
  std::vector<html::Node*> repeats;
  html::Walk(article, [&](html::Node* n) {
    if (OneOf(n->data, {"h1", "h2"})) {
      std::string key = TitleKey(html::TextOf(n));
      if (!key.empty() && title_key.find(key) != std::string_view::npos) {
        repeats.push_back(n);
      }
      return false;
    }
    return true;
  });
  for (html::Node* h : repeats) html::Detach(h);
}

Attempt Grab(const html::Node* src_root, unsigned cleanups, std::string_view title_key) {
  html::Document doc;
  html::Node* top = html::CopyTree(doc, src_root);
  html::Node* body = top;
  html::Walk(top, [&](html::Node* n) {
    if (n->Is("body")) body = n;
    return body == top;
  });
  Prepare(body, cleanups);
  FigureMap figures = Measure(body);
  std::unordered_map<const html::Node*, double> scores;
  std::vector<Scored> candidates = Score(body, figures, cleanups, scores);
  if (candidates.empty()) return {};
  html::Node* best = Widen(candidates);
  double best_score = scores.contains(best) ? scores[best] : candidates[0].score;

  html::Node* article = doc.NewNode(html::NodeType::kElement, "div");
  html::Node* parent = best->parent;
  if (parent == nullptr || best == body) {
    html::Detach(best);
    html::AppendChild(article, best);
  } else {
    std::vector<html::Node*> joined;
    for (html::Node* sib = parent->first_child; sib != nullptr; sib = sib->next) {
      if (sib->IsElement() && JoinsArticle(sib, best, best_score, figures, scores)) {
        joined.push_back(sib);
      }
    }
    for (html::Node* j : joined) {
      html::Detach(j);
      html::AppendChild(article, j);
    }
  }
  if (cleanups & kCleanConditionally) CleanConditionally(article, cleanups);
  DropTitleHeadings(article, title_key);
  StripClasses(article);
  html::SetAttr(article, "class", kKeptClass);
  Attempt a;
  a.text = PageText(article);
  a.chars = core::RuneCount(a.text);
  a.content = html::Render(article);
  return a;
}

size_t CountElements(const html::Node* root, size_t stop_after) {
  size_t n = 0;
  for (const html::Node* e = root; e != nullptr && n <= stop_after;
       e = html::NextInTree(e, root)) {
    if (e->IsElement()) ++n;
  }
  return n;
}

// The byline the page marks up: a rel or itemprop of author, or a class or
// id naming a byline, with a short text.
std::string MarkedByline(const html::Node* root) {
  std::string found;
  html::Walk(root, [&](const html::Node* n) {
    if (!found.empty()) return false;
    bool marked = html::Attr(n, "rel") == "author" ||
                  core::ToLowerASCII(html::Attr(n, "itemprop")).find("author") !=
                      std::string::npos ||
                  ContainsAny(ClassAndID(n), {"byline", "author", "writtenby"});
    if (!marked) return true;
    std::string text = Clean(html::TextOf(n));
    if (!text.empty() && core::RuneCount(text) < 100) found = text;
    return found.empty();
  });
  return found;
}

std::string FirstParagraph(std::string_view content_text) {
  size_t end = content_text.find('\n');
  return std::string(content_text.substr(0, end));
}

}  // namespace

std::optional<Article> ReadArticle(const html::Node* root, std::string_view page) {
  if (CountElements(root, kMaxArticleElements) > kMaxArticleElements) return std::nullopt;
  Meta meta = ParseMeta(root, page);
  const std::string title_key = TitleKey(meta.Title);
  Attempt best;
  unsigned cleanups = kStripUnlikely | kWeighClasses | kCleanConditionally;
  for (unsigned drop : {0u, unsigned{kStripUnlikely}, unsigned{kWeighClasses},
                        unsigned{kCleanConditionally}}) {
    cleanups &= ~drop;
    Attempt a = Grab(root, cleanups, title_key);
    if (a.chars > best.chars) best = std::move(a);
    if (best.chars >= kCharThreshold) break;
  }
  if (best.chars < kMinArticleChars) return std::nullopt;
  Article out;
  out.Title = Clean(meta.Title);
  out.Byline = Clean(meta.Author.empty() ? MarkedByline(root) : meta.Author);
  out.Excerpt = meta.Description.empty() ? FirstParagraph(best.text) : meta.Description;
  out.Published = meta.Published;
  out.Content = std::move(best.content);
  out.Text = std::move(best.text);
  return out;
}

}  // namespace lumbra::web
