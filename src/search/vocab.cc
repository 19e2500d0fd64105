#include "search/vocab.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>

namespace lumbra::search {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;  // word, meaning

constexpr std::array<std::string_view, 4> kArchivedWords = {
    "archived", "archive", "归档", "已归档"};

constexpr std::array<Pair, 9> kHasWords = {{
    {"highlight", "highlight"},
    {"highlights", "highlight"},
    {"划线", "highlight"},
    {"高亮", "highlight"},
    {"划重点", "highlight"},
    {"annotation", "annotation"},
    {"annotations", "annotation"},
    {"标注", "annotation"},
    {"批注", "annotation"},
}};

constexpr std::array<Pair, 41> kKindWords = {{
    {"image", "image"},   {"images", "image"},    {"img", "image"},
    {"photo", "image"},   {"picture", "image"},   {"图片", "image"},
    {"图像", "image"},    {"照片", "image"},      {"video", "video"},
    {"videos", "video"},  {"movie", "video"},     {"视频", "video"},
    {"audio", "audio"},   {"sound", "audio"},     {"music", "audio"},
    {"音频", "audio"},    {"声音", "audio"},      {"音乐", "audio"},
    {"pdf", "pdf"},       {"office", "office"},   {"doc", "office"},
    {"docs", "office"},   {"document", "office"}, {"文档", "office"},
    {"text", "text"},     {"文本", "text"},       {"web", "web"},
    {"webpage", "web"},   {"link", "web"},        {"网页", "web"},
    {"链接", "web"},      {"font", "font"},       {"fonts", "font"},
    {"字体", "font"},     {"color", "color"},     {"colour", "color"},
    {"palette", "color"}, {"颜色", "color"},      {"色板", "color"},
    {"other", "other"},   {"其他", "other"},
}};

constexpr std::array<std::string_view, 38> kStopWords = {
    "a",     "an",    "the",  "of",    "in",    "on",    "at",    "to",
    "for",   "with",  "and",  "or",    "my",    "me",    "that",  "this",
    "these", "those", "from", "about", "where", "what",  "which", "who",
    "when",  "is",    "was",  "are",   "were",  "be",    "it",    "its",
    "some",  "any",   "find", "show",  "file",  "files",
};

constexpr std::array<Pair, 24> kHintWords = {{
    {"photo", "image"},        {"photos", "image"},      {"picture", "image"},
    {"pictures", "image"},     {"image", "image"},       {"images", "image"},
    {"screenshot", "image"},   {"screenshots", "image"}, {"video", "video"},
    {"videos", "video"},       {"clip", "video"},        {"movie", "video"},
    {"audio", "audio"},        {"song", "audio"},        {"podcast", "audio"},
    {"recording", "audio"},    {"pdf", "pdf"},           {"pdfs", "pdf"},
    {"document", "office"},    {"documents", "office"},  {"slides", "office"},
    {"spreadsheet", "office"}, {"webpage", "web"},       {"font", "font"},
}};

constexpr std::array<CJKStop, 50> kCJKStops = {{
    {"一张", ""},         {"一个", ""},       {"一些", ""},
    {"一份", ""},         {"一段", ""},       {"一只", ""},
    {"几张", ""},         {"这张", ""},       {"那张", ""},
    {"这个", ""},         {"那个", ""},       {"关于", ""},
    {"有关", ""},         {"里面", ""},       {"上面", ""},
    {"带有", ""},         {"包含", ""},       {"显示", ""},
    {"我的", ""},         {"查找", ""},       {"搜索", ""},
    {"找到", ""},         {"所有", ""},       {"素材", ""},
    {"文件", ""},         {"图片", "image"},  {"照片", "image"},
    {"图像", "image"},    {"相片", "image"},  {"截图", "image"},
    {"截屏", "image"},    {"视频", "video"},  {"影片", "video"},
    {"录像", "video"},    {"短片", "video"},  {"录屏", "video"},
    {"音频", "audio"},    {"录音", "audio"},  {"歌曲", "audio"},
    {"播客", "audio"},    {"文档", "office"}, {"表格", "office"},
    {"幻灯片", "office"}, {"网页", "web"},    {"网站", "web"},
    {"字体", "font"},     {"的", ""},         {"了", ""},
    {"吗", ""},           {"呢", ""},
}};

constexpr std::array<std::string_view, 5> kCJKJoins = {"和", "与", "及", "或",
                                                       "跟"};

// Every entry is filled in: a table with fewer words than its declared size
// would hold empty ones.
template <typename T, size_t N>
constexpr bool allFilled(const std::array<T, N>& table) {
  for (const T& entry : table) {
    if constexpr (std::is_same_v<T, Pair>) {
      if (entry.first.empty() || entry.second.empty()) return false;
    } else if constexpr (std::is_same_v<T, CJKStop>) {
      if (entry.phrase.empty()) return false;
    } else {
      if (entry.empty()) return false;
    }
  }
  return true;
}
static_assert(allFilled(kArchivedWords) && allFilled(kHasWords) &&
              allFilled(kKindWords) && allFilled(kStopWords) &&
              allFilled(kHintWords) && allFilled(kCJKStops) &&
              allFilled(kCJKJoins));

std::string_view lookup(std::span<const Pair> table, std::string_view word) {
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const Pair& p) { return p.first == word; });
  return it == table.end() ? std::string_view() : it->second;
}

}  // namespace

bool isArchivedWord(std::string_view value) {
  return std::find(kArchivedWords.begin(), kArchivedWords.end(), value) !=
         kArchivedWords.end();
}

std::string_view hasTarget(std::string_view value) {
  return lookup(kHasWords, value);
}

std::string_view kindOf(std::string_view value) {
  return lookup(kKindWords, value);
}

bool isStopWord(std::string_view run) {
  return std::find(kStopWords.begin(), kStopWords.end(), run) !=
         kStopWords.end();
}

std::optional<std::string_view> hintOf(std::string_view run) {
  auto it = std::find_if(kHintWords.begin(), kHintWords.end(),
                         [&](const Pair& p) { return p.first == run; });
  if (it == kHintWords.end()) return std::nullopt;
  return it->second;
}

std::span<const CJKStop> cjkStops() { return kCJKStops; }

std::span<const std::string_view> cjkJoins() { return kCJKJoins; }

}  // namespace lumbra::search
