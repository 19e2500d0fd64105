#include "changelog/changelog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace lumbra::changelog {
namespace {

std::string ReadTestdata(const std::string& name) {
  std::ifstream in(std::string(LUMBRA_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Versions(const std::vector<Release>& releases) {
  std::vector<std::string> out;
  for (const auto& r : releases) out.push_back(r.Version);
  return out;
}

TEST(ParseTest, ReleasesGroupsAndWhatIsDropped) {
  const auto got = Parse(ReadTestdata("CHANGELOG.md"));
  struct WantGroup {
    std::string title, body;
  };
  struct Want {
    std::string version, date, intro;
    std::vector<WantGroup> groups;
  };
  const Want kWant[] = {
      {"Unreleased", "", "", {{"Added", "- Pending work."}}},
      {"0.1.0-beta.5",
       "2026-11-05",
       "A release with an introduction\nover two lines.",
       {{"Added", "- **Bold lead-in:** something new.\n  A continued line."},
        {"Fixed", "- A fault."}}},
      {"0.1.0-beta.4",
       "2026-10-01",
       "",
       {{"Changed", "- A change.\n[not a link]:no-space-so-kept"}}},
      {"0.1.0-beta.3", "2026-09-01", "", {{"Removed", "- Something gone."}}},
      {"0.1.0-beta.2", "", "Only an introduction.", {}},
  };
  ASSERT_EQ(got.size(), std::size(kWant))
      << ::testing::PrintToString(Versions(got));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(kWant[i].version);
    EXPECT_EQ(got[i].Version, kWant[i].version);
    EXPECT_EQ(got[i].Date, kWant[i].date);
    EXPECT_EQ(got[i].Intro, kWant[i].intro);
    ASSERT_EQ(got[i].Groups.size(), kWant[i].groups.size());
    for (size_t g = 0; g < got[i].Groups.size(); ++g) {
      EXPECT_EQ(got[i].Groups[g].Title, kWant[i].groups[g].title);
      EXPECT_EQ(got[i].Groups[g].Body, kWant[i].groups[g].body);
    }
  }
}

TEST(ParseTest, CRLFReadsLikeLF) {
  const std::string lf = ReadTestdata("CHANGELOG.md");
  std::string crlf;
  for (char c : lf) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  const auto a = Parse(lf), b = Parse(crlf);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].Version, b[i].Version);
    EXPECT_EQ(a[i].Date, b[i].Date);
    EXPECT_EQ(a[i].Intro, b[i].Intro);
    ASSERT_EQ(a[i].Groups.size(), b[i].Groups.size());
    for (size_t g = 0; g < a[i].Groups.size(); ++g) {
      EXPECT_EQ(a[i].Groups[g].Title, b[i].Groups[g].Title);
      EXPECT_EQ(a[i].Groups[g].Body, b[i].Groups[g].Body);
    }
  }
}

TEST(ParseTest, HeadingsThatDoNotRead) {
  struct Case {
    std::string_view text;
    std::vector<std::string> versions;
  };
  const Case kCases[] = {
      {"", {}},
      {"no headings\n- at all", {}},
      {"## 1.0.0\n## [2.0.0] - 2026-01-01 \n", {"1.0.0", "2.0.0"}},
      {"##1.0.0\n", {}},                // no white space after "##"
      {"## [] - 2026-01-01\n", {}},     // no version
      {"## [1.0] - \n", {}},            // a dash without a date
      {"## [1.0] 2026-01-01\n", {}},    // a date without a dash
      {"## [1.0] - 2026 01 01\n", {}},  // a date with white space
      {"## [1.0]x\n", {}},
      {"## UNRELEASED - 2026-01-01\n", {"Unreleased"}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Versions(Parse(c.text)), c.versions) << c.text;
  EXPECT_EQ(Parse("## Unreleased - 2026-01-01")[0].Date, "");
}

TEST(UptoTest, KeepsReleasesNotNewerThanTheVersion) {
  const auto all = Parse(ReadTestdata("CHANGELOG.md"));
  struct Case {
    std::string_view version;
    bool unreleased;
    std::vector<std::string> want;
  };
  const Case kCases[] = {
      {"0.1.0-beta.4", false, {"0.1.0-beta.4", "0.1.0-beta.3", "0.1.0-beta.2"}},
      {"0.1.0-beta.4",
       true,
       {"Unreleased", "0.1.0-beta.4", "0.1.0-beta.3", "0.1.0-beta.2"}},
      {"",
       false,
       {"0.1.0-beta.5", "0.1.0-beta.4", "0.1.0-beta.3", "0.1.0-beta.2"}},
      {"v0.1.0",
       false,
       {"0.1.0-beta.5", "0.1.0-beta.4", "0.1.0-beta.3", "0.1.0-beta.2"}},
      {"0.1.0-alpha", true, {"Unreleased"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Versions(Upto(all, c.version, c.unreleased)), c.want)
        << c.version << " " << c.unreleased;
  }
}

TEST(ShippedLogsTest, BothLanguagesHoldTheSameReleases) {
  const auto& texts = Texts();
  ASSERT_TRUE(texts.contains("en"));
  ASSERT_TRUE(texts.contains("zh-Hans"));
  const auto en = Parse(texts.at("en"));
  const auto zh = Parse(texts.at("zh-Hans"));
  ASSERT_FALSE(en.empty());
  ASSERT_EQ(Versions(en), Versions(zh));
  const std::set<std::string> kEnglishTitles = {"Added", "Changed", "Fixed",
                                                "Removed", "Security"};
  const std::set<std::string> kChineseTitles = {"新增", "变更", "修复", "移除",
                                                "安全"};
  for (size_t i = 0; i < en.size(); ++i) {
    SCOPED_TRACE(en[i].Version);
    EXPECT_EQ(en[i].Date, zh[i].Date);
    ASSERT_EQ(en[i].Groups.size(), zh[i].Groups.size());
    EXPECT_FALSE(en[i].Groups.empty());
    for (size_t g = 0; g < en[i].Groups.size(); ++g) {
      EXPECT_TRUE(kEnglishTitles.contains(en[i].Groups[g].Title))
          << en[i].Groups[g].Title;
      EXPECT_TRUE(kChineseTitles.contains(zh[i].Groups[g].Title))
          << zh[i].Groups[g].Title;
      EXPECT_FALSE(en[i].Groups[g].Body.empty());
    }
  }
}

TEST(ForTest, ChoosesTheLanguagesLogOrEnglish) {
  const auto en = Versions(Upto(Parse(Texts().at("en")), "", true));
  EXPECT_EQ(Versions(For("en", "", true)), en);
  EXPECT_EQ(Versions(For("fr", "", true)), en);
  const auto zh = For("zh-Hans", "", true);
  const auto fr = For("fr", "", true);
  ASSERT_FALSE(zh.empty());
  ASSERT_FALSE(fr.empty());
  EXPECT_NE(zh[0].Groups[0].Title, fr[0].Groups[0].Title);
}

}  // namespace
}  // namespace lumbra::changelog
