#include "thirdparty/notices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "i18n/resources.h"
#include "testutil/testutil.h"

namespace lumbra::thirdparty {
namespace {

const std::string kSep = std::string(80, '#');

std::vector<std::string> Names(const Notices& n) {
  std::vector<std::string> out;
  for (const auto& c : n.components) out.push_back(c.Name);
  return out;
}

TEST(ParseTest, PreambleAndBlocks) {
  struct Case {
    std::string name;
    std::string text;
    std::string preamble;
    std::vector<std::string> names;
  };
  const Case kCases[] = {
      {"no separator", "  just a preamble\n\n", "just a preamble", {}},
      {"empty", "", "", {}},
      {"two blocks",
       "Intro\n" + kSep + "\nName: A\n\nText A\n" + kSep +
           "\nName: B\n\nText B\n",
       "Intro",
       {"A", "B"}},
      {"79 and 81 do not separate",
       "Intro\n" + std::string(79, '#') + "\nName: A\n\nx\n" +
           std::string(81, '#') + "\nName: B\n\ny",
       "Intro\n" + std::string(79, '#') + "\nName: A\n\nx\n" +
           std::string(81, '#') + "\nName: B\n\ny",
       {}},
      {"a separator needs its own line",
       "Intro " + kSep + "\nName: A\n\nx",
       "Intro " + kSep + "\nName: A\n\nx",
       {}},
      {"no space after the colon",
       "P\n" + kSep + "\nName:A\n\nText\n" + kSep + "\nName: B\n\nT",
       "P",
       {"B"}},
      {"empty name", "P\n" + kSep + "\nName: \nVersion: 1\n\nText", "P", {}},
      {"an empty line before the header",
       "P\n" + kSep + "\n\nName: A\n\nText",
       "P",
       {"A"}},
      {"CR LF", "P\r\n" + kSep + "\r\nName: A\r\n\r\nText\r\n", "P", {"A"}},
  };
  for (const auto& c : kCases) {
    Notices got = Parse(c.text);
    EXPECT_EQ(got.preamble, c.preamble) << c.name;
    EXPECT_EQ(Names(got), c.names) << c.name;
  }
}

TEST(ParseTest, Fields) {
  const std::string text =
      "P\n" + kSep +
      "\nName: Helper\nVersion: 2.0\nSource: https://example.org\n"
      "Licence: GPL-3.0\nUse: a: b\nShips: program\nColour: red\n"
      "\n\n  Licence text\nName: not a header line\n\n\n" +
      kSep + "\nName: Lib\nShips: shared library\nLicence: MIT";
  Notices got = Parse(text);
  ASSERT_EQ(got.components.size(), 2u);
  const Component& a = got.components[0];
  EXPECT_EQ(a.Name, "Helper");
  EXPECT_EQ(a.Version, "2.0");
  EXPECT_EQ(a.Source, "https://example.org");
  EXPECT_EQ(a.Licence, "GPL-3.0");
  EXPECT_EQ(a.Use, "a: b");
  EXPECT_EQ(a.Ships, "program");
  // Leading and trailing line feeds go; the rest is kept as written.
  EXPECT_EQ(a.Text, "  Licence text\nName: not a header line");
  EXPECT_TRUE(a.Program());

  // Without an empty line every line is a header line and the text is empty.
  const Component& b = got.components[1];
  EXPECT_EQ(b.Licence, "MIT");
  EXPECT_EQ(b.Text, "");
  EXPECT_FALSE(b.Program());
}

TEST(LoadTest, ReadsTheFileOrReportsWhy) {
  testutil::TempDir tmp;
  const auto dir = tmp.Dir();
  std::ofstream(dir / "ThirdPartyLicenses.txt")
      << "Intro\n"
      << kSep << "\nName: A\n\nText\n";
  auto got = Load(dir.string());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(got->preamble, "Intro");
  EXPECT_EQ(Names(*got), std::vector<std::string>{"A"});

  std::filesystem::remove(dir / "ThirdPartyLicenses.txt");
  auto missing = Load(dir.string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(core::Is(missing.error(), core::ErrNotFound));
  EXPECT_NE(
      missing.error().Message().find((dir / "ThirdPartyLicenses.txt").string()),
      std::string::npos)
      << missing.error().Message();

  // A folder in place of the file.
  std::filesystem::create_directory(dir / "ThirdPartyLicenses.txt");
  auto folder = Load(dir.string());
  ASSERT_FALSE(folder.has_value());
  EXPECT_FALSE(core::Is(folder.error(), core::ErrNotFound));
}

TEST(ShippedNoticesTest, ListTheProgramsLibraries) {
  auto got = Load(i18n::ResourcesDir());
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_FALSE(got->preamble.empty());
  EXPECT_EQ(Names(*got), (std::vector<std::string>{
                             "fmt", "JSON for Modern C++ (nlohmann-json)",
                             "SQLite", "OpenSSL", "ICU", "uchardet", "libzip",
                             "libvips", "GLib", "libsecret", "GoogleTest"}));
  for (const Component& c : got->components) {
    SCOPED_TRACE(c.Name);
    for (const std::string* field :
         {&c.Version, &c.Source, &c.Licence, &c.Use, &c.Ships, &c.Text}) {
      EXPECT_FALSE(field->empty());
    }
    EXPECT_FALSE(c.Program());
  }
}

}  // namespace
}  // namespace lumbra::thirdparty
