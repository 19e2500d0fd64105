#include "i18n/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "i18n/resources.h"

namespace lumbra::i18n {
namespace {

const std::string kTestdata = LUMBRA_TESTDATA;

TEST(LoadCatalogTest, ReadsTextsAndRefusesDamagedFiles) {
  struct Case {
    std::string dir;
    std::string_view code;
    bool ok;
    size_t size;  // messages, when ok
    std::string_view error_part;
  };
  const Case kCases[] = {
      // The empty translation ("Blank") is left out.
      {kTestdata + "/locales", "zh-Hans", true, 11, ""},
      {kTestdata + "/locales", "en", true, 0, ""},
      {kTestdata + "/no-such-folder", "zh-Hans", true, 0, ""},
      {kTestdata + "/damaged/notstrings", "zh-Hans", false, 0,
       "the translation of \"Open\" is not a text"},
      {kTestdata + "/damaged/array", "zh-Hans", false, 0, "not a JSON object"},
      {kTestdata + "/damaged/syntax", "zh-Hans", false, 0, ""},
      // A folder in place of the file cannot be read.
      {kTestdata + "/damaged/folder", "zh-Hans", false, 0, "Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dir + " " + std::string(c.code));
    auto got = LoadCatalog(c.dir, c.code);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(got->tag, c.code);
      EXPECT_EQ(got->messages.size(), c.size);
      continue;
    }
    const std::string& text = got.error().Message();
    EXPECT_TRUE(
        text.starts_with("i18n: locales/" + std::string(c.code) + ".json: "))
        << text;
    EXPECT_NE(text.find(c.error_part), std::string::npos) << text;
  }
}

TEST(LoadCatalogTest, ContextKeys) {
  auto got = LoadCatalog(kTestdata + "/locales", "zh-Hans");
  ASSERT_TRUE(got.has_value());
  auto it =
      got->messages.find(std::string("item kind") + kContextSeparator + "Note");
  ASSERT_NE(it, got->messages.end());
  EXPECT_EQ(it->second, "笔记");
}

// The verbs of a format as (argument number, verb), in argument order.
std::vector<std::pair<int, char>> Verbs(std::string_view text) {
  std::vector<std::pair<int, char>> out;
  int next = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    if (j < text.size() && text[j] == '%') {
      i = j;
      continue;
    }
    while (j < text.size() &&
           (std::strchr("-+# 0123456789.", text[j]) != nullptr ||
            text[j] == '[')) {
      if (text[j] == '[') {
        size_t close = text.find(']', j);
        if (close == std::string_view::npos) return {{-1, '?'}};
        next =
            std::atoi(std::string(text.substr(j + 1, close - j - 1)).c_str());
        j = close + 1;
        continue;
      }
      ++j;
    }
    if (j >= text.size()) return {{-1, '?'}};
    out.emplace_back(next++, text[j]);
    i = j;
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ShippedCataloguesTest, LoadAndKeepTheirKeysVerbs) {
  const std::string dir = ResourcesDir() + "/locales";
  auto en = LoadCatalog(dir, "en");
  ASSERT_TRUE(en.has_value()) << en.error().Message();
  EXPECT_TRUE(en->messages.empty());

  auto zh = LoadCatalog(dir, "zh-Hans");
  ASSERT_TRUE(zh.has_value()) << zh.error().Message();
  EXPECT_FALSE(zh->messages.empty());
  for (const auto& [key, value] : zh->messages) {
    std::string_view english = key;
    if (size_t sep = english.find(kContextSeparator);
        sep != std::string_view::npos) {
      EXPECT_GT(sep, 0u) << key;
      english.remove_prefix(sep + 1);
    }
    EXPECT_EQ(Verbs(value), Verbs(english)) << key << " -> " << value;
  }
}

}  // namespace
}  // namespace lumbra::i18n
