#include "search/pinyin.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace lumbra::search {
namespace {

TEST(PinyinTest, Keys) {
  struct Case {
    std::string name;
    std::string want;
  };
  const Case kCases[] = {
      {"中文 2", "zhongwen2 zw2"},
      {"中文", "zhongwen zw"},
      {"", ""},
      {"Holiday 2024", ""},                   // no Han character: no key
      {"東京 Trip!", "dongjingtrip djtrip"},  // traditional forms have readings
      {"旅行 Photos", "lvxingphotos lxphotos"},
      {"绿色", "lvse ls"},               // ü is written v
      {"A-中_B.文", "azhongbwen azbw"},  // punctuation and symbols are skipped
      {"カメラ 写真", "カメラxiezhen カメラxz"},  // kana go to both halves
      {"々", ""},  // a Han character without a reading
      {"人々", "ren々 r々"},
      {"ＡＢ中", "ａｂzhong ａｂz"},  // lower-cased, not normalised
  };
  for (const auto& c : kCases) EXPECT_EQ(Pinyin(c.name), c.want) << c.name;
}

TEST(PinyinTest, KeysFromManyThreads) {
  std::vector<std::string> got(8);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
      threads.emplace_back([&got, i] { got[i] = Pinyin("中文 2"); });
    }
  }
  for (const std::string& key : got) EXPECT_EQ(key, "zhongwen2 zw2");
}

TEST(PinyinTest, NameMatches) {
  const std::string key = Pinyin("中文 2");
  struct Case {
    std::string name;
    std::string key;
    std::string query;
    bool want;
  };
  const Case kCases[] = {
      {"中文 2", key, "", true},
      {"中文 2", key, "  \t", true},
      {"中文 2", key, "zw", true},  // a prefix of the initials
      {"中文 2", key, "ZW2", true},
      {"中文 2", key, "wen", true},        // inside the full pinyin
      {"中文 2", key, "zhong wen", true},  // spaces are removed from the query
      {"中文 2", key, " zhongwen2 ", true},
      {"中文 2", key, "wz", false},
      {"中文 2", key, "w2", false},   // not a prefix of the initials
      {"中文 2", key, "文 2", true},  // inside the name
      {"中文 2", key, "文2", false},  // the name keeps its space
      {"Travel Photos", "", "PHOTOS", true},
      {"Travel Photos", "", "photo s", false},  // no key to fall back on
      {"旅行", Pinyin("旅行"), "lvx", true},
      {"旅行", Pinyin("旅行"), "lx", true},
      {"旅行", "", "lx", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NameMatches(c.name, c.key, c.query), c.want)
        << c.name << " / " << c.key << " / " << c.query;
  }
}

}  // namespace
}  // namespace lumbra::search
