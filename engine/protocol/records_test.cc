// The records of the catalogue read and written by their descriptions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "engine/protocol/catalogue.h"
#include "engine/protocol/codec.h"
#include "engine/protocol/control.h"
#include "engine/protocol/documents.h"
#include "engine/protocol/embed.h"
#include "engine/protocol/generate.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/media.h"
#include "engine/protocol/memory.h"
#include "engine/protocol/speech.h"
#include "engine/protocol/vision.h"

namespace lumbra::engine::protocol {
namespace {

// Params read through the method's record: "" when readable, else the fault.
TEST(RecordsTest, ParamsReadByPresenceAndType) {
  struct Case {
    std::string_view method;
    std::string json;
    std::string fault;
  };
  const Case kCases[] = {
      {Method::embedText, R"({"model":"m","texts":null})", "texts: expected array, found null"},
      {Method::embedText, R"({"model":"m"})", "missing texts"},
      {Method::embedText, R"({"model":"m","texts":[]})", ""},
      {Method::embedText, R"({"model":"m","texts":["a"],"auxPaths":["x"],"dims":null})", ""},
      {Method::embedText, R"({"model":"m","texts":["a",3]})", "texts.1: expected string, found number"},
      {Method::embedText, R"({"Model":"m","texts":[]})", "missing model"},
      {Method::embedText, R"({"model":"m","texts":[],"dims":2.0})", ""},
      {Method::embedText, R"({"model":"m","texts":[],"dims":2.5})", "dims: expected integer, found number"},
      {Method::embedText, R"({"model":"m","texts":[],"dims":"768"})", "dims: expected integer, found string"},
      {Method::embedMedia, R"({"model":"m","items":[{"kind":"video","path":"/a","start":1}]})", ""},
      {Method::embedMedia, R"({"model":"m","items":[{"kind":"image"}]})", "missing items.0.path"},
      {Method::configure, R"({"idleUnloadSeconds":60})", "missing memoryBudget"},
      {Method::configure, R"({"idleUnloadSeconds":0,"memoryBudget":0})", ""},
      {Method::hello, R"({"protocol":2,"app":"1.0","role":"gpu"})", ""},
      {Method::hello, R"({"protocol":2,"role":"gpu"})", "missing app"},
      {Method::hello, R"({"protocol":2,"app":"1.0","role":"gpu","offline":"no"})",
       "offline: expected boolean, found string"},
      {Method::hello, R"({"protocol":2,"app":"1.0","role":"cpu"})",
       "role: expected role (gpu or media), found string"},
      {Method::hello, R"({"protocol":2,"app":"1.0","role":"gpu","debug":true})", ""},
      {Method::jobCancel, R"({"job":""})", ""},
      {Method::jobCancel, R"({})", "missing job"},
      {Method::modelsUnload, R"({"model":null})", ""},
      {Method::stats, R"([1,2])", ""},
      {Method::llmGenerate, R"({"model":"m","messages":[{"role":"user","content":"hi"}],"schema":{"type":"object"}})", ""},
      {Method::llmGenerate, R"({"model":"m","messages":[{"role":"user"}]})", "missing messages.0.content"},
      {Method::mediaRender, R"({"input":"/a","out":{"path":"/b"},"trim":{"end":3}})", "missing trim.start"},
      {Method::docOCR, R"({"input":"/a.pdf","pageSeconds":12.5})", ""},
      {Method::log, R"({"level":"info","message":"x","extra":1})", ""},
      {Method::memory, R"({"level":"normal","unloaded":null})", ""},
  };
  for (const auto& c : kCases) {
    const RecordType* type = paramsType(c.method);
    ASSERT_NE(type, nullptr) << c.method;
    auto r = type->check(c.json);
    if (c.fault.empty()) {
      EXPECT_TRUE(r.has_value()) << c.method << " " << c.json << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r.has_value()) << c.method << " " << c.json;
      EXPECT_EQ(r.error().Message(), c.fault) << c.method << " " << c.json;
    }
  }
}

TEST(RecordsTest, ResultsReadByPresenceAndType) {
  struct Case {
    std::string_view method;
    std::string json;
    bool readable;
  };
  const Case kCases[] = {
      {Method::modelsUnload, R"({})", false},
      {Method::modelsUnload, R"({"unloaded":[]})", true},
      {Method::modelsLoaded, R"({"models":[{"model":"m","task":"llm"}]})", true},
      {Method::modelsLoaded, R"({"models":[{"model":"m"}]})", false},
      {Method::embedText,
       R"({"model":"m","dims":768,"items":[{"vector":null},{}],"seconds":0.1})", true},
      {Method::embedText, R"({"model":"m","dims":1,"items":[{"vector":"AAAAAAAA"}],"seconds":0})", false},
      {Method::hello,
       R"({"protocol":2,"version":"0.1.0","role":"media","pid":1,"concurrency":2,"methods":[],"families":[],"device":{"name":"x","memory":1,"os":"y"}})",
       true},
  };
  for (const auto& c : kCases) {
    const RecordType* type = resultType(c.method);
    ASSERT_NE(type, nullptr) << c.method;
    EXPECT_EQ(type->check(c.json).has_value(), c.readable) << c.method << " " << c.json;
  }
}

TEST(RecordsTest, VectorFaultNamesItsPlace) {
  auto r = ParseRecord<EmbedResult>(
      R"({"model":"m","dims":1,"items":[{"vector":"AACAPw=="},{"vector":"AAAAAAAA"}],"seconds":0})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "items.1.vector: a vector is base64 of float32 values");
}

// Records written: optional members left out, required ones always there.
TEST(RecordsTest, WritesRequiredMembersAndLeavesEmptyOptionalsOut) {
  struct Case {
    core::Result<std::string> text;
    std::string want;
  };
  EmbedResult embed{"m", 1, {EmbedOutput{Vector({1.0f}), std::nullopt}}, 0.5, std::nullopt};
  EmbedResult failed{"m", 768, {EmbedOutput{std::nullopt, BadRequest("Text 1 is empty")}}, 0, std::nullopt};
  LoadResult load;
  load.model = "m";
  load.task = "embed";
  load.sampleRate = 16000;
  load.seconds = 1.5;
  ProgressParams progress{"j", "loading", 0.0, std::nullopt, std::nullopt};
  MemoryParams pressure{"warning", std::nullopt, std::nullopt};
  SpeechResult speech;
  speech.noAudio = true;
  const Case kCases[] = {
      {EncodeRecord(embed),
       R"({"model":"m","dims":1,"items":[{"vector":"AACAPw=="}],"seconds":0.5})"},
      {EncodeRecord(failed),
       R"({"model":"m","dims":768,"items":[{"error":{"code":"bad_request","message":"Text 1 is empty"}}],"seconds":0.0})"},
      {EncodeRecord(load), R"({"model":"m","task":"embed","sampleRate":16000,"seconds":1.5})"},
      {EncodeRecord(UnloadParams{}), "{}"},
      {EncodeRecord(UnloadResult{}), R"({"unloaded":[]})"},
      {EncodeRecord(progress), R"({"job":"j","stage":"loading","fraction":0.0})"},
      {EncodeRecord(pressure), R"({"level":"warning"})"},
      {EncodeRecord(Empty{}), "{}"},
      {EncodeRecord(speech),
       R"({"duration":0.0,"regions":[],"speechSeconds":0.0,"strongSeconds":0.0,"musicSeconds":0.0,"activeSeconds":0.0,"noAudio":true,"seconds":0.0})"},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(c.text.has_value()) << c.text.error().Message();
    EXPECT_EQ(*c.text, c.want);
  }
}

TEST(RecordsTest, NumberThatIsNotFiniteCannotBeWritten) {
  EmbedResult r{"m", 1, {}, std::numeric_limits<double>::quiet_NaN(), std::nullopt};
  auto text = EncodeRecord(r);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().Message(), "seconds: the number nan cannot be written");
  // A NaN inside a vector is bytes, and crosses.
  EmbedResult v{"m", 1, {EmbedOutput{Vector({std::bit_cast<float>(0x7fc00001u)}), std::nullopt}}, 0,
                std::nullopt};
  auto back = ParseRecord<EmbedResult>(*EncodeRecord(v));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::bit_cast<uint32_t>(back->items[0].vector->values()[0]), 0x7fc00001u);
}

TEST(RecordsTest, RoundTripsAWholeRecord) {
  VLMDescribeParams p;
  p.model = "m";
  p.images = {"/a.jpg", "/b.jpg"};
  p.schema = JSONValue(JSONValue::Object{{"type", "object"}, {"n", 2.5}});
  p.maxSide = 512;
  auto text = EncodeRecord(p);
  ASSERT_TRUE(text.has_value());
  auto back = ParseRecord<VLMDescribeParams>(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->images, p.images);
  EXPECT_TRUE(*back->schema == *p.schema);
  EXPECT_EQ(back->maxSide, 512);
  EXPECT_FALSE(back->prompt.has_value());
  EXPECT_EQ(*EncodeRecord(*back), *text);
}

TEST(RecordsTest, InputWindowClampsToZero) {
  struct Case {
    std::optional<double> start, duration;
    double want_start, want_duration;
  };
  const Case kCases[] = {
      {std::nullopt, std::nullopt, 0, 0},
      {-3, -1, 0, 0},
      {2.5, 10, 2.5, 10},
      {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
  };
  for (const auto& c : kCases) {
    InputWindow w(c.start, c.duration);
    EXPECT_EQ(w.start, c.want_start);
    EXPECT_EQ(w.duration, c.want_duration);
  }
  EXPECT_TRUE(InputWindow(std::nullopt, -1).isWhole());
  EXPECT_TRUE(InputWindow::whole() == InputWindow(0.0, 0.0));
}

}  // namespace
}  // namespace lumbra::engine::protocol
