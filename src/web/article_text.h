// Article HTML made safe to show, and the texts read out of pages and
// articles.
#ifndef LUMBRA_WEB_ARTICLE_TEXT_H_
#define LUMBRA_WEB_ARTICLE_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/node.h"

namespace lumbra::web {

// The prefix given to every id of a cleaned article, and to the in-page
// links that point at them.
inline constexpr std::string_view kArticleIDPrefix = "kov-a-";

// The safe form of article HTML: elements that run code, load active content
// or take input removed with their content, comments removed, event handlers
// and other risky attributes dropped, script and data addresses replaced by
// "#" (pictures may keep inline raster data), ids prefixed, and links out of
// the page opened in a new window without referrer.
std::string CleanArticle(std::string_view html);

// Cleans the tree under root in place as CleanArticle does.
void CleanTree(html::Node* root);

// The readable text of a whole page: block elements on lines of their own,
// scripts, styles and the head left out, tidied.
std::string PageText(const html::Node* root);

// The text of an HTML fragment, every text node in order with nothing added.
std::string HTMLText(std::string_view html);

// Article HTML cut into blocks of text until budget bytes are spent; a block
// cut short ends in "…".
std::vector<std::string> ArticleBlocks(std::string_view html, size_t budget);

}  // namespace lumbra::web

#endif  // LUMBRA_WEB_ARTICLE_TEXT_H_
