#include "rules/syntax_words.h"

#include <array>
#include <utility>

namespace lumbra::rules {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// word -> property
constexpr std::array kPropertyWords = {
    Pair{"type", "kind"},       Pair{"kind", "kind"},
    Pair{"类型", "kind"},       Pair{"ext", "ext"},
    Pair{"格式", "ext"},        Pair{"扩展名", "ext"},
    Pair{"tag", "tag"},         Pair{"标签", "tag"},
    Pair{"folder", "folder"},   Pair{"文件夹", "folder"},
    Pair{"rating", "rating"},   Pair{"star", "rating"},
    Pair{"stars", "rating"},    Pair{"评分", "rating"},
    Pair{"added", "added"},     Pair{"date", "added"},
    Pair{"添加", "added"},      Pair{"modified", "modified"},
    Pair{"修改", "modified"},   Pair{"shape", "shape"},
    Pair{"形状", "shape"},      Pair{"w", "width"},
    Pair{"width", "width"},     Pair{"宽", "width"},
    Pair{"h", "height"},        Pair{"height", "height"},
    Pair{"高", "height"},       Pair{"size", "size"},
    Pair{"大小", "size"},       Pair{"duration", "duration"},
    Pair{"时长", "duration"},   Pair{"color", "color"},
    Pair{"colour", "color"},    Pair{"颜色", "color"},
    Pair{"source", "source"},   Pair{"url", "source"},
    Pair{"来源", "source"},     Pair{"note", "note"},
    Pair{"备注", "note"},       Pair{"text", "text"},
    Pair{"文字", "text"},       Pair{"name", "name"},
    Pair{"名称", "name"},       Pair{"speech", "speech"},
    Pair{"人声", "speech"},
};
static_assert(kPropertyWords.size() == 45);

// word -> kind
constexpr std::array kKindWords = {
    Pair{"image", "image"},   Pair{"images", "image"},  Pair{"img", "image"},
    Pair{"photo", "image"},   Pair{"picture", "image"}, Pair{"图片", "image"},
    Pair{"图像", "image"},    Pair{"照片", "image"},    Pair{"video", "video"},
    Pair{"videos", "video"},  Pair{"movie", "video"},   Pair{"视频", "video"},
    Pair{"audio", "audio"},   Pair{"sound", "audio"},   Pair{"music", "audio"},
    Pair{"音频", "audio"},    Pair{"声音", "audio"},    Pair{"音乐", "audio"},
    Pair{"pdf", "pdf"},       Pair{"office", "office"}, Pair{"doc", "office"},
    Pair{"docs", "office"},   Pair{"document", "office"},
    Pair{"文档", "office"},   Pair{"text", "text"},     Pair{"文本", "text"},
    Pair{"web", "web"},       Pair{"webpage", "web"},   Pair{"link", "web"},
    Pair{"网页", "web"},      Pair{"链接", "web"},      Pair{"font", "font"},
    Pair{"fonts", "font"},    Pair{"字体", "font"},     Pair{"color", "color"},
    Pair{"colour", "color"},  Pair{"palette", "color"}, Pair{"颜色", "color"},
    Pair{"色板", "color"},    Pair{"other", "other"},   Pair{"其他", "other"},
};
static_assert(kKindWords.size() == 41);

// word -> shape
constexpr std::array kShapeWords = {
    Pair{"wide", "wide"},       Pair{"landscape", "wide"},
    Pair{"horizontal", "wide"}, Pair{"横", "wide"},
    Pair{"横向", "wide"},       Pair{"横图", "wide"},
    Pair{"tall", "tall"},       Pair{"portrait", "tall"},
    Pair{"vertical", "tall"},   Pair{"竖", "tall"},
    Pair{"竖向", "tall"},       Pair{"竖图", "tall"},
    Pair{"square", "square"},   Pair{"方", "square"},
    Pair{"方形", "square"},     Pair{"正方形", "square"},
};
static_assert(kShapeWords.size() == 16);

// word -> speech answer
constexpr std::array kSpeechWords = {
    Pair{"yes", "yes"},  Pair{"true", "yes"},  Pair{"有", "yes"},
    Pair{"有人声", "yes"}, Pair{"no", "no"},     Pair{"none", "no"},
    Pair{"false", "no"}, Pair{"无", "no"},     Pair{"没有", "no"},
    Pair{"无人声", "no"},
};
static_assert(kSpeechWords.size() == 10);

// name -> colour
constexpr std::array kColorNames = {
    Pair{"red", "#e04040"},    Pair{"红", "#e04040"},
    Pair{"红色", "#e04040"},   Pair{"orange", "#f08c30"},
    Pair{"橙", "#f08c30"},     Pair{"橙色", "#f08c30"},
    Pair{"yellow", "#f0d040"}, Pair{"黄", "#f0d040"},
    Pair{"黄色", "#f0d040"},   Pair{"green", "#40b050"},
    Pair{"绿", "#40b050"},     Pair{"绿色", "#40b050"},
    Pair{"cyan", "#30c0c0"},   Pair{"青", "#30c0c0"},
    Pair{"青色", "#30c0c0"},   Pair{"blue", "#3070e0"},
    Pair{"蓝", "#3070e0"},     Pair{"蓝色", "#3070e0"},
    Pair{"purple", "#9050d0"}, Pair{"紫", "#9050d0"},
    Pair{"紫色", "#9050d0"},   Pair{"pink", "#f080b0"},
    Pair{"粉", "#f080b0"},     Pair{"粉色", "#f080b0"},
    Pair{"black", "#101010"},  Pair{"黑", "#101010"},
    Pair{"黑色", "#101010"},   Pair{"white", "#f8f8f8"},
    Pair{"白", "#f8f8f8"},     Pair{"白色", "#f8f8f8"},
    Pair{"gray", "#808080"},   Pair{"grey", "#808080"},
    Pair{"灰", "#808080"},     Pair{"灰色", "#808080"},
    Pair{"brown", "#8a5a30"},  Pair{"棕", "#8a5a30"},
    Pair{"棕色", "#8a5a30"},
};
static_assert(kColorNames.size() == 37);

// Decimal multiples, not binary ones; the longer suffixes come first.
constexpr std::array kSizeUnits = {
    NumberUnit{"gb", 1e9}, NumberUnit{"mb", 1e6}, NumberUnit{"kb", 1e3},
    NumberUnit{"g", 1e9},  NumberUnit{"m", 1e6},  NumberUnit{"k", 1e3},
    NumberUnit{"b", 1},
};

// "min" before "m", so that both read as minutes.
constexpr std::array kDurationUnits = {
    NumberUnit{"h", 3600},     NumberUnit{"min", 60},   NumberUnit{"m", 60},
    NumberUnit{"s", 1},        NumberUnit{"小时", 3600}, NumberUnit{"分钟", 60},
    NumberUnit{"分", 60},      NumberUnit{"秒", 1},
};

constexpr std::array kSpanUnits = {
    SpanUnit{"h", 1},        SpanUnit{"d", 24},       SpanUnit{"天", 24},
    SpanUnit{"w", 7 * 24},   SpanUnit{"周", 7 * 24},  SpanUnit{"m", 30 * 24},
    SpanUnit{"月", 30 * 24}, SpanUnit{"y", 365 * 24}, SpanUnit{"年", 365 * 24},
};

template <size_t N>
std::string_view Find(const std::array<Pair, N>& table, std::string_view word) {
  for (const auto& [key, value] : table) {
    if (key == word) return value;
  }
  return {};
}

}  // namespace

std::string_view PropertyOfKey(std::string_view key) {
  return Find(kPropertyWords, key);
}

std::string_view TextWord(std::string_view prop) {
  if (prop == "kind") return "type";
  if (prop == "width") return "w";
  if (prop == "height") return "h";
  return prop;
}

std::string_view KindOfWord(std::string_view word) {
  return Find(kKindWords, word);
}

std::string_view ShapeOfWord(std::string_view word) {
  return Find(kShapeWords, word);
}

std::string_view SpeechOfWord(std::string_view word) {
  return Find(kSpeechWords, word);
}

std::string_view ColorOfName(std::string_view name) {
  return Find(kColorNames, name);
}

std::span<const NumberUnit> NumberUnits(std::string_view prop) {
  if (prop == "size") return kSizeUnits;
  if (prop == "duration") return kDurationUnits;
  return {};
}

std::span<const SpanUnit> SpanUnits() { return kSpanUnits; }

}  // namespace lumbra::rules
