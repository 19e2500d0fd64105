#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "testutil/testutil.h"

namespace lumbra::i18n {
namespace {

const std::string kLocales = std::string(LUMBRA_TESTDATA) + "/locales";

// Every test starts and ends in English.
class TranslateTest : public ::testing::Test {
 protected:
  void SetUp() override { internal::SetLocaleFrom(kLocales, "en"); }
  void TearDown() override { internal::SetLocaleFrom(kLocales, "en"); }
};

TEST(MatchTest, SimplifiedChineseTagsAndEverythingElse) {
  struct Case {
    std::string_view tag, want;
  };
  const Case kCases[] = {
      {"zh_CN", "zh-Hans"},
      {"ZH-Hans-CN", "zh-Hans"},
      {"zh", "zh-Hans"},
      {"ZH", "zh-Hans"},
      {"zh-SG", "zh-Hans"},
      {"Zh_sg", "zh-Hans"},
      {"zh-Hans", "zh-Hans"},
      {"zh_hans_HK", "zh-Hans"},
      {"zh-CN-x-pinyin", "zh-Hans"},
      {"zh-TW", "en"},
      {"zh-HK", "en"},
      {"zh-Hant", "en"},
      {"zh-CNX", "en"},
      {"ja", "en"},
      {"", "en"},
      {"en", "en"},
      {"EN_gb", "en"},
      {"fr-FR", "en"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Match(c.tag), c.want) << c.tag;
}

TEST_F(TranslateTest, EnglishReturnsTheTextItself) {
  EXPECT_EQ(Locale(), "en");
  const std::string text = "Open";
  // No copy is made: the view is of the caller's text.
  EXPECT_EQ(T(text).data(), text.data());
  EXPECT_EQ(X("item kind", "Note"), "Note");
  EXPECT_EQ(T("%s of %s", "page 3", "10"), "page 3 of 10");
  EXPECT_EQ(T("100%% done"), "100%% done");
  EXPECT_EQ(T("100%% done", 1), "100% done%!(EXTRA 1)");
}

TEST_F(TranslateTest, ChineseTexts) {
  ASSERT_EQ(internal::SetLocaleFrom(kLocales, "zh_CN"), "zh-Hans");
  EXPECT_EQ(Locale(), "zh-Hans");
  struct Case {
    std::string got, want;
  };
  const std::string long_context =
      "a context word long enough to push the key past the lookup's stack "
      "buffer, which holds two hundred and fifty-six bytes; this sentence "
      "keeps going until it is comfortably longer than that, so the heap path "
      "is used";
  const Case kCases[] = {
      {std::string(T("Open")), "打开"},
      // Missing from the catalogue: English.
      {std::string(T("Close")), "Close"},
      // An empty translation is never shown.
      {std::string(T("Blank")), "Blank"},
      // Without arguments "%%" stays two characters; with them it is formatted.
      {std::string(T("100%% done")), "已完成 100%%"},
      {T("%s: %d new versions (%d%% smaller)", "Trip", 3, 40),
       "Trip：3 个新版本（缩小 40%）"},
      // Arguments come in the English order and print in the translation's.
      {T("%s of %s", "page 3", "10"), "10 的 page 3"},
      // Contexts select their own translation; a missing one shows the bare
      // English text, neither the context nor the context-free translation.
      {std::string(X("item kind", "Note")), "笔记"},
      {std::string(X("sidebar section", "Note")), "Note"},
      {std::string(T("Note")), "便笺"},
      {X("item kind", "%d notes", 4), "4 notes"},
      {std::string(X(long_context, "Title")), "标题"},
      {std::string(X(long_context, "Subtitle")), "Subtitle"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

TEST_F(TranslateTest, PluralForms) {
  struct Case {
    std::string_view locale;
    int64_t count;
    std::string_view want_plain;  // N(count, "One item", "%d items", count)
    std::string_view want_verb;   // N(count, "%d file", "%d files", count)
  };
  const Case kCases[] = {
      {"en", 0, "0 items", "0 files"},
      {"en", 1, "One item", "1 file"},
      {"en", 2, "2 items", "2 files"},
      // Chinese reads the plural key for every count, 1 included.
      {"zh-Hans", 0, "0 个项目", "0 个文件"},
      {"zh-Hans", 1, "1 个项目", "1 个文件"},
      {"zh-Hans", 2, "2 个项目", "2 个文件"},
  };
  for (const auto& c : kCases) {
    internal::SetLocaleFrom(kLocales, c.locale);
    EXPECT_EQ(N(c.count, "One item", "%d items", c.count), c.want_plain)
        << c.locale << " " << c.count;
    EXPECT_EQ(N(c.count, "%d file", "%d files", c.count), c.want_verb)
        << c.locale << " " << c.count;
  }

  // Without arguments the chosen form is returned as it stands.
  internal::SetLocaleFrom(kLocales, "en");
  EXPECT_EQ(N(1, "%d file", "%d files"), "%d file");
  EXPECT_EQ(N(5, "%d file", "%d files"), "%d files");
  internal::SetLocaleFrom(kLocales, "zh-Hans");
  EXPECT_EQ(N(1, "%d file", "%d files"), "%d 个文件");
}

TEST_F(TranslateTest, MissingCatalogueLeavesTheLanguageUntranslated) {
  const std::string missing = std::string(LUMBRA_TESTDATA) + "/no-such-folder";
  EXPECT_EQ(internal::SetLocaleFrom(missing, "zh-SG"), "zh-Hans");
  EXPECT_EQ(Locale(), "zh-Hans");
  EXPECT_EQ(T("Open"), "Open");
  EXPECT_EQ(N(1, "One item", "%d items", 1), "1 items");
}

TEST_F(TranslateTest, DamagedCatalogueIsLoggedAndLeftEmpty) {
  // A folder of its own, so that this run loads the file afresh.
  testutil::TempDir tmp;
  const std::filesystem::path dir = tmp.Dir();
  std::ofstream(dir / "zh-Hans.json") << "{\"Open\": [1]}";
  std::vector<std::string> logged;
  core::SetLogSink(
      [&](const core::LogEntry& e) { logged.push_back(e.Message); });

  EXPECT_EQ(internal::SetLocaleFrom(dir.string(), "zh"), "zh-Hans");
  EXPECT_EQ(Locale(), "zh-Hans");
  EXPECT_EQ(T("Open"), "Open");
  // Loaded once: choosing the language again does not log again.
  internal::SetLocaleFrom(dir.string(), "zh");

  core::SetLogSink(nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("i18n: locales/zh-Hans.json: "))
      << logged[0];
}

TEST_F(TranslateTest, LanguageChangesWhileOtherThreadsTranslate) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> seen_zh{0};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        std::string_view open = T("Open");
        std::string of = T("%s of %s", "a", "b");
        if (open == "打开") ++seen_zh;
        if (open != "Open" && open != "打开") ++bad;
        if (of != "a of b" && of != "b 的 a") ++bad;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    internal::SetLocaleFrom(kLocales, i % 2 == 0 ? "zh-Hans" : "en");
  }
  // Leave Chinese current until a reader has seen it, then stop them.
  internal::SetLocaleFrom(kLocales, "zh-Hans");
  for (int spins = 0; seen_zh.load() == 0 && spins < 100000000; ++spins) {
    std::this_thread::yield();
  }
  stop = true;
  readers.clear();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(seen_zh.load(), 0);
}

}  // namespace
}  // namespace lumbra::i18n
