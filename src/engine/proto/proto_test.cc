#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/proto/proto.h"
#include "engine/proto/records.h"

namespace lumbra::engine::proto {
namespace {

namespace p = protocol;

TEST(DecodeTest, KindsOfLines) {
  struct Case {
    std::string line;
    Kind want;  // invalid: Decode fails
  };
  const Case cases[] = {
      {R"({"id":"1","method":"engine.stats"})", Kind::request},
      {R"({"method":"log","params":{"level":"info"}})", Kind::notification},
      {R"({"id":"1","result":{}})", Kind::response},
      {R"({"id":"1","error":{"code":"busy","message":"m"}})", Kind::response},
      {R"({"ID":"1","Result":{"x":1},"other":3})", Kind::response},
      {R"({"id":"1"})", Kind::invalid},
      {R"({"result":{}})", Kind::invalid},
      {R"({"id":"1","result":{},"error":{"code":"x","message":"y"}})", Kind::invalid},
      {R"({"method":"x","result":{}})", Kind::invalid},
  };
  for (const auto& c : cases) {
    auto m = Decode(c.line);
    if (c.want == Kind::invalid) {
      ASSERT_FALSE(m.has_value()) << c.line;
      EXPECT_EQ(m.error().Message(),
                "proto: not a request, notification or response: " + c.line);
    } else {
      ASSERT_TRUE(m.has_value()) << c.line << ": " << m.error().Message();
      EXPECT_EQ(m->kind(), c.want) << c.line;
    }
  }
  auto bad = Decode("[1]");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message().rfind("proto: ", 0), 0u);
  auto long_line = Decode("{\"id\":\"" + std::string(300, 'a') + "\"}");
  ASSERT_FALSE(long_line.has_value());
  EXPECT_EQ(long_line.error().Message().size(),
            std::string("proto: not a request, notification or response: ").size() + 200);
}

TEST(EncodeTest, CompactEscapedAndRoundTrips) {
  Error e{"watchdog", "a<b", R"({"limit":3})"};
  std::string line = Encode("c1", "", "", "", &e);
  EXPECT_EQ(line,
            R"({"id":"c1","error":{"code":"watchdog","message":"a\u003cb","data":{"limit":3}}})"
            "\n");
  auto m = Decode(line.substr(0, line.size() - 1));
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(m->error.has_value());
  EXPECT_EQ(m->error->message, "a<b");
  EXPECT_EQ(m->error->data, R"({"limit":3})");
  EXPECT_EQ(ToError(*m->error).Message(), "watchdog: a<b");
  EXPECT_TRUE(HasCode(core::Wrap(ToError(*m->error), "call"), "watchdog"));
}

TEST(RecordsTest, WriteLeavesOutEmptyOptionalsAndKeepsRequired) {
  p::HelloParams hello;
  hello.protocol = 2;
  hello.offline = false;
  hello.cacheDir = "";
  EXPECT_EQ(*Marshal(hello), R"({"protocol":2,"app":"","role":"gpu"})");
  hello.offline = true;
  EXPECT_EQ(*Marshal(hello), R"({"protocol":2,"app":"","role":"gpu","offline":true})");

  p::LLMGenerateParams gen;
  gen.temperature = 0;
  gen.stream = false;
  auto text = Marshal(gen);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"temperature\":0"), std::string::npos) << *text;
  EXPECT_EQ(text->find("stream"), std::string::npos) << *text;

  p::ConfigureParams conf;  // both members always written
  EXPECT_EQ(*Marshal(conf), R"({"idleUnloadSeconds":0,"memoryBudget":0})");
}

TEST(RecordsTest, ReadIsLenient) {
  auto stats = Unmarshal<p::StatsResult>(
      R"({"MEMORY":{"active":5},"models":[{"model":"m","bytes":7,"idleSeconds":null}],"x":1})");
  ASSERT_TRUE(stats.has_value()) << stats.error().Message();
  EXPECT_EQ(stats->memory.active, 5);
  ASSERT_EQ(stats->models.size(), 1u);
  EXPECT_EQ(stats->models[0].bytes, 7);
  EXPECT_FALSE(stats->models[0].idleSeconds.has_value());
  EXPECT_TRUE(stats->jobs.empty());

  EXPECT_TRUE(Unmarshal<p::StatsResult>("").has_value());
  EXPECT_FALSE(Unmarshal<p::StatsResult>(R"({"jobs":"x"})").has_value());

  auto five = Unmarshal<p::EmbedResult>(R"({"items":[{"vector":"AAAAAAA="}]})");
  ASSERT_FALSE(five.has_value());
  EXPECT_EQ(five.error().Message(), "vector: 5 bytes is not a whole number of float32");
  auto three = Unmarshal<p::EmbedResult>(R"({"items":[{"vector":"AACAPwAAAEAAAEBA"}]})");
  ASSERT_TRUE(three.has_value());
  EXPECT_EQ(three->items[0].vector->values(), (std::vector<float>{1, 2, 3}));
}

TEST(MethodsTest, TableAndExtensions) {
  EXPECT_EQ(RoleOf("doc.text"), Role::media);
  EXPECT_EQ(RoleOf("no.such"), Role::gpu);
  EXPECT_EQ(RoleOf("job.progress"), Role::gpu);
  EXPECT_TRUE(IsJob("embed.text"));
  EXPECT_FALSE(IsJob("media.probe"));
  EXPECT_FALSE(LookupMethod("no.such").has_value());
  EXPECT_EQ(LookupMethod("log")->result, nullptr);

  EXPECT_TRUE(AVFoundationReads("/a/b/SONG.MP3"));
  EXPECT_FALSE(AVFoundationReads("/a/film.mkv"));
  EXPECT_TRUE(AVFoundationReads("/a.b/file"));
  EXPECT_TRUE(AVFoundationReads("/a/file."));

  ::setenv("KOV_JSON_MAXLENGTH", "true", 1);
  EXPECT_EQ(MaxLength(5), "");
  ::setenv("KOV_JSON_MAXLENGTH", "1", 1);
  EXPECT_EQ(MaxLength(5), ",\"maxLength\":5");
  ::unsetenv("KOV_JSON_MAXLENGTH");
}

}  // namespace
}  // namespace lumbra::engine::proto
