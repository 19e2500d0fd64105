#include "engine/protocol/framing.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/protocol/codec.h"
#include "engine/protocol/documents.h"
#include "engine/protocol/embed.h"
#include "testutil/testutil.h"

namespace lumbra::engine::protocol {
namespace {

// The lines a reader with limit gets from input.
std::vector<Line> ReadAll(const std::string& input, size_t limit) {
  testutil::TempDir dir;
  std::string path = dir.Join("in");
  testutil::WriteFile(path, input);
  int fd = ::open(path.c_str(), O_RDONLY);
  LineReader reader(fd, limit);
  std::vector<Line> lines;
  for (;;) {
    auto line = reader.Next();
    EXPECT_TRUE(line.has_value());
    if (!line || !*line) break;
    lines.push_back(**line);
  }
  ::close(fd);
  return lines;
}

TEST(LineReaderTest, SplitsAtLineFeedsOnly) {
  auto lines = ReadAll("a\r\nb\rc\n\n\xe2\x80\xa8x\nlast", 100);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "a");
  EXPECT_EQ(lines[1].text, "b\rc");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].text, "\xe2\x80\xa8x");
  EXPECT_EQ(lines[4].text, "last");
}

TEST(LineReaderTest, SkipsAnOverlongLineAndKeepsItsId) {
  std::string big = R"({"id":"r7","method":"doc.text","params":{"input":")" +
                    std::string(300000, 'x') + "\"}}";
  std::string input = big + "\n" + R"({"id":"r8"})" + "\n" + std::string(200000, 'y') + "\n";
  auto lines = ReadAll(input, 100000);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].overlong);
  EXPECT_EQ(lines[0].length, big.size());
  EXPECT_EQ(lines[0].id, "r7");
  EXPECT_TRUE(lines[0].text.empty());
  EXPECT_FALSE(lines[1].overlong);
  EXPECT_EQ(lines[1].text, R"({"id":"r8"})");
  EXPECT_TRUE(lines[2].overlong);
  EXPECT_EQ(lines[2].id, "");
}

TEST(LineReaderTest, LineOfExactlyTheLimitPasses) {
  auto lines = ReadAll(std::string(64, 'a') + "\r\n" + std::string(65, 'b') + "\n", 64);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FALSE(lines[0].overlong);
  EXPECT_EQ(lines[0].text.size(), 64u);
  EXPECT_TRUE(lines[1].overlong);
}

TEST(LineReaderTest, TimesOutOnASilentPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  LineReader reader(fds[0]);
  auto line = reader.Next(10);
  EXPECT_FALSE(line.has_value());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TrimLineTest, TrimsUnicodeSpaceSeparators) {
  struct Case {
    std::string in, want;
  };
  const Case kCases[] = {
      {" \t{}\t ", "{}"},
      {"\xe3\x80\x80{}\xc2\xa0", "{}"},  // U+3000 and U+00A0
      {"\xe2\x80\xa8{}", "\xe2\x80\xa8{}"},  // a line separator is no space separator
      {"   ", ""},
      {"{\xff}", "{\xff}"},
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimLine(c.in), c.want);
}

TEST(LeadingIDTest, FindsTheIdAMessageBeginsWith) {
  EXPECT_EQ(LeadingID(R"({"id":"c1","method":"x")"), "c1");
  EXPECT_EQ(LeadingID(R"( { "id" : "c 2" ,)"), "c 2");
  EXPECT_EQ(LeadingID(R"({"method":"x","id":"c1"})"), "");
  EXPECT_EQ(LeadingID(R"({"id":7})"), "");
  EXPECT_EQ(LeadingID(R"({"id":"unterminated)"), "");
}

// What a LineWriter writes, and what it logs.
struct Written {
  std::vector<std::string> lines;
  std::vector<std::string> logs;
};

template <typename F>
Written Capture(size_t limit, F send) {
  testutil::TempDir dir;
  std::string path = dir.Join("out");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Written w;
  {
    LineWriter writer(fd, [&](std::string_view s) { w.logs.emplace_back(s); }, limit);
    send(writer);
  }
  ::close(fd);
  std::string all = testutil::ReadFile(path);
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1) {
    w.lines.push_back(all.substr(start, nl - start));
  }
  EXPECT_EQ(start, all.size()) << "every line ends with a line feed";
  return w;
}

TEST(LineWriterTest, TurnsWhatCannotGoOutIntoAnswers) {
  DocTextResult big;
  big.format = "pdf";
  big.pageCount = 1;
  big.pages.push_back(DocPage{1, std::string(2000, 'x'), std::nullopt});
  EmbedResult nan{"m", 1, {}, std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  Written w = Capture(1000, [&](LineWriter& out) {
    out.Respond("a", "doc.text", EncodeRecord(big));
    out.Respond("b", "embed.text", EncodeRecord(nan));
    out.Notify("log", std::string(R"({"level":"info","message":")") + std::string(1000, 'z') + "\"}");
    out.Respond("c", "engine.flush", EncodeRecord(Empty{}));
    out.Notify("job.progress", EncodeRecord(ProgressParams{"c", "x", 0.5, {}, {}}));
  });
  ASSERT_EQ(w.lines.size(), 4u);
  auto first = Incoming::decode(w.lines[0]);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->error.has_value());
  EXPECT_EQ(first->error->code, "input_too_long");
  EXPECT_TRUE(first->error->message.starts_with("The result of doc.text is "));
  EXPECT_TRUE(first->error->message.ends_with(" bytes, over the protocol's limit of 1000"));
  EXPECT_EQ(first->error->data->Members().at("limit"), JSONValue(int64_t{1000}));
  EXPECT_EQ(first->error->data->Members().at("unit"), JSONValue("bytes"));
  EXPECT_GT(first->error->data->Members().at("actual").Int(), 2000);
  EXPECT_EQ(w.lines[1],
            R"({"id":"b","error":{"code":"internal","message":"The result of embed.text could not be written: seconds: the number nan cannot be written"}})");
  EXPECT_EQ(w.lines[2], R"({"id":"c","result":{}})");
  EXPECT_EQ(w.lines[3], R"({"method":"job.progress","params":{"job":"c","stage":"x","fraction":0.5}})");
  ASSERT_EQ(w.logs.size(), 1u);
  EXPECT_TRUE(w.logs[0].starts_with("[engine] dropped a log message of ")) << w.logs[0];
}

}  // namespace
}  // namespace lumbra::engine::protocol
