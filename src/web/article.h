// The main article of a page, read by scoring its blocks of text.
#ifndef LUMBRA_WEB_ARTICLE_H_
#define LUMBRA_WEB_ARTICLE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/timeutil.h"
#include "html/node.h"

namespace lumbra::web {

// The most elements of a page that ReadArticle reads.
inline constexpr size_t kMaxArticleElements = 60'000;
// The fewest characters of plain text an article has.
inline constexpr size_t kMinArticleChars = 80;

struct Article {
  std::string Title;       // white space collapsed
  std::string Byline;      // white space collapsed
  std::string Excerpt;
  core::Time Published{};  // the epoch when the page names none
  std::string Content;     // the article's HTML (not yet cleaned)
  std::string Text;        // its plain text, tidied
};

// The article of a parsed page at the given address; nullopt when the page
// has more than kMaxArticleElements elements, no article is found, or its
// text is shorter than kMinArticleChars characters. The tree is not changed.
std::optional<Article> ReadArticle(const html::Node* root, std::string_view page);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_ARTICLE_H_
