#include "web/decode.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>

namespace lumbra::web {
namespace {

// text (UTF-8) in the named encoding, made with the same converters the
// decoder uses only for the test's input.
std::string Encode(const std::string& text, const char* encoding) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(text.size() * 4 + 16, '\0');
  int32_t n = ucnv_convert(encoding, "UTF-8", out.data(),
                           static_cast<int32_t>(out.size()), text.data(),
                           static_cast<int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << encoding;
  out.resize(static_cast<size_t>(n));
  return out;
}

const std::string kChinese =
    "这是一个中文网页的正文，用来检查没有声明字符集时能不能认出编码。"
    "我们在这里多写几句话，让检测有足够的字可以看。";

TEST(DecodeHTMLTest, FindsTheEncoding) {
  std::string page = "<html><body><p>" + kChinese + "</p></body></html>";
  std::string gbk = Encode(page, "GBK");
  ASSERT_NE(gbk, page);
  struct Case {
    std::string name;
    std::string body;
    std::string charset;
    std::string want;
  };
  const Case kCases[] = {
      {"GBK found by detection", gbk, "", page},
      {"meta charset gb2312 is GBK",
       Encode("<meta charset=gb2312><p>" + kChinese, "GBK"), "",
       "<meta charset=gb2312><p>" + kChinese},
      {"http-equiv meta",
       Encode("<meta http-equiv=Content-Type content='text/html; charset=GBK'>中",
              "GBK"),
       "", "<meta http-equiv=Content-Type content='text/html; charset=GBK'>中"},
      {"ISO-8859-1 is windows-1252", "<p>\x93quoted\x94 caf\xE9</p>",
       "ISO-8859-1", "<p>\u201Cquoted\u201D caf\u00E9</p>"},
      {"UTF-16LE byte order mark", "\xFF\xFE" + Encode("<p>héllo 中</p>", "UTF-16LE"),
       "windows-1252", "<p>héllo 中</p>"},
      {"UTF-8 byte order mark beats the header", "\xEF\xBB\xBF<p>é</p>",
       "windows-1252", "<p>é</p>"},
      {"header beats meta", "<meta charset=gbk><p>\xE9</p>", "latin1",
       "<meta charset=gbk><p>é</p>"},
      {"meta in a comment is not read",
       "<!-- <meta charset=gbk> --><meta charset=utf-8><p>é</p>", "",
       "<!-- <meta charset=gbk> --><meta charset=utf-8><p>é</p>"},
      {"a bad byte in UTF-8 becomes U+FFFD", "<p>a\xFF b</p>", "utf-8", "<p>a\uFFFD b</p>"},
      {"unknown header label falls through", "<p>é</p>", "x-nonsense",
       "<p>é</p>"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DecodeHTML(c.body, c.charset), c.want) << c.name;
  }
}

TEST(DecodeHTMLTest, LabelsFollowTheEncodingStandard) {
  struct Case {
    const char* label;
    const char* want;
  };
  const Case kCases[] = {
      {"ISO-8859-1", "windows-1252"}, {" us-ascii ", "windows-1252"},
      {"GB2312", "GBK"},              {"gb18030", "GB18030"},
      {"Shift_JIS", "windows-31j"},   {"utf8", "UTF-8"},
      {"iso-8859-9", "windows-1254"}, {"bogus", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(EncodingForLabel(c.label), c.want) << c.label;
  }
}

TEST(MediaTypeTest, SplitsTypeAndCharset) {
  struct Case {
    const char* header;
    const char* type;
    const char* charset;
  };
  const Case kCases[] = {
      {"TEXT/HTML; Charset=GB2312", "text/html", "GB2312"},
      {"text/html;charset=\"utf-8\"", "text/html", "utf-8"},
      {"text/html", "text/html", ""},
      {" Text/Plain ; broken", "text/plain", ""},
      {"", "", ""},
  };
  for (const Case& c : kCases) {
    ContentType got = MediaType(c.header);
    EXPECT_EQ(got.type, c.type) << c.header;
    EXPECT_EQ(got.charset, c.charset) << c.header;
  }
}

}  // namespace
}  // namespace lumbra::web
