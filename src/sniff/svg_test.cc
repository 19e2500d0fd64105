#include "sniff/svg.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::sniff {
namespace {

TEST(SVGTest, RecognisesTheStartTagAfterThePrologue) {
  struct Case {
    std::string name;
    std::string head;
    bool want;
  };
  const Case kCases[] = {
      {"bare start tag", "<svg>", true},
      {"self-closing", "<svg/>", true},
      {"attributes", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\">",
       true},
      {"newline after the name", "<svg\nwidth=\"1\">", true},
      {"prefixed", "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\">", true},
      {"full prologue",
       "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
       "<!-- made by hand -->\n"
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
       "\t<svg version=\"1.1\" viewBox=\"0 0 10 10\"><rect/></svg>",
       true},
      {"doctype in lower case", "<!doctype svg><svg>", true},
      {"doctype name in upper case", "<!DOCTYPE SVG><svg>", true},
      {"doctype with internal subset",
       "<!DOCTYPE svg [ <!ENTITY a \"<b>\"> ]><svg>", true},
      {"doctype subset right after the name",
       "<!DOCTYPE svg[<!ENTITY x \">\">]><svg>", true},
      {"name merely begins with svg", "<svgfoo>", false},
      {"upper-case start tag", "<SVG>", false},
      {"html doctype", "<!DOCTYPE html><svg>", false},
      {"doctype name longer than svg", "<!DOCTYPE svgx><svg>", false},
      {"unterminated doctype", "<!DOCTYPE svg PUBLIC", false},
      {"unterminated subset", "<!DOCTYPE svg [ <!ENTITY a \"b\"> ", false},
      {"unterminated comment", "<!-- <svg>", false},
      {"unterminated declaration", "<?xml version=\"1.0\" <svg>", false},
      {"html page", "<html><svg></svg></html>", false},
      {"text first", "hello <svg>", false},
      {"tag cut short", "<svg", false},
      {"empty", "", false},
      {"only white space", " \r\n\t", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SVG(c.head), c.want) << c.name;
  }
}

TEST(SVGTest, LooksOnlyAtTheFirst8192Bytes) {
  struct Case {
    size_t padding;
    bool want;
  };
  // "<svg>" is five bytes; the ">" after the name must lie inside the window.
  const Case kCases[] = {{0, true},
                         {kSVGWindow - 5, true},
                         {kSVGWindow - 4, false},
                         {kSVGWindow + 10, false}};
  for (const auto& c : kCases) {
    EXPECT_EQ(SVG(std::string(c.padding, ' ') + "<svg>"), c.want) << c.padding;
  }
}

}  // namespace
}  // namespace lumbra::sniff
