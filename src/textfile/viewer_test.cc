#include "textfile/viewer.h"

#include <gtest/gtest.h>

namespace lumbra::textfile {
namespace {

TEST(ViewerTest, LF) {
  struct Case {
    std::string_view text, want;
  };
  const Case kCases[] = {
      {"", ""},
      {"a\nb", "a\nb"},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb", "a\rb"},        // a lone CR stays
      {"a\r\r\nb", "a\r\nb"},  // only the CR before the LF goes
      {"\r\n\r\n", "\n\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(LF(c.text), c.want) << c.text;
}

TEST(ViewerTest, Highlightable) {
  struct Case {
    std::string_view ext;
    bool want;
  };
  const Case kCases[] = {
      {".JSON", false},   {"json", false},
      {"csv", false},     {".tsv", false},
      {"Json5", false},   {"jsonc", false},
      {"GeoJSON", false}, {"webmanifest", false},
      {"svg", false},     {".SVGZ", false},
      {"md", true},       {".txt", true},
      {"js", true},       {"", true},
      {"..json", true},   {"jsonl", true},
      {"xml", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(Highlightable(c.ext), c.want) << c.ext;
}

}  // namespace
}  // namespace lumbra::textfile
