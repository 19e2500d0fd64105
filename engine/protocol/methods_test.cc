#include "engine/protocol/methods.h"

#include <gtest/gtest.h>

#include "engine/protocol/catalogue.h"
#include "engine/protocol/errors.h"

namespace lumbra::engine::protocol {
namespace {

TEST(MethodTest, JobsAndRolesByName) {
  struct Case {
    std::string_view name;
    bool job;
    Role role;
  };
  const Case kCases[] = {
      {"models.load", true, Role::gpu},     {"models.unload", false, Role::gpu},
      {"models.loaded", false, Role::gpu},  {"media.probe", false, Role::media},
      {"media.render", true, Role::media},  {"engine.hello", false, Role::gpu},
      {"llm.token", false, Role::gpu},      {"", false, Role::gpu},
      {"engine.stats", false, Role::gpu},   {"job.progress", false, Role::gpu},
      {"vision.upscaleTile", true, Role::media}, {"no.such", false, Role::gpu},
      {"Engine.hello", false, Role::gpu},   {"media.render ", false, Role::gpu},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Method::isJob(c.name), c.job) << c.name;
    EXPECT_EQ(Method::role(c.name), c.role) << c.name;
  }
  int jobs = 0;
  for (auto m : Method::all()) jobs += Method::isJob(m) ? 1 : 0;
  EXPECT_EQ(Method::all().size(), 30u);
  EXPECT_EQ(jobs, 17);
}

TEST(MethodTest, RecordTypesByName) {
  struct Case {
    std::string_view name;
    std::string_view params;  // "" for none
    std::string_view result;
  };
  const Case kCases[] = {
      {"models.loaded", "Empty", "LoadedResult"},
      {"engine.configure", "ConfigureParams", "Empty"},
      {"engine.flush", "Empty", "Empty"},
      {"embed.media", "EmbedMediaParams", "EmbedResult"},
      {"embed.text", "EmbedTextParams", "EmbedResult"},
      {"job.progress", "ProgressParams", ""},
      {"log", "LogParams", ""},
      {"llm.token", "LLMTokenParams", ""},
      {"engine.memory", "MemoryParams", ""},
      {"vision.OCR", "", ""},
      {"engine.hello ", "", ""},
  };
  for (const auto& c : kCases) {
    const RecordType* p = paramsType(c.name);
    const RecordType* r = resultType(c.name);
    EXPECT_EQ(p ? p->name : "", c.params) << c.name;
    EXPECT_EQ(r ? r->name : "", c.result) << c.name;
  }
  for (auto m : Method::all()) EXPECT_NE(paramsType(m), nullptr) << m;
}

TEST(MethodTest, EachRoleListsItsMethods) {
  EXPECT_EQ(methodList(Role::gpu).size(), 15u);
  EXPECT_EQ(methodList(Role::media).size(), 17u);
  for (Role role : {Role::gpu, Role::media}) {
    EXPECT_EQ(methodList(role).front(), "engine.hello");
    for (auto m : methodList(role)) {
      EXPECT_FALSE(Method::isNotification(m)) << m;
      // Each method a worker serves is of its role or one both serve.
      bool shared = m == Method::hello || m == Method::stats || m == Method::flush ||
                    m == Method::shutdown || m == Method::jobCancel || m == Method::configure;
      EXPECT_TRUE(shared || Method::role(m) == role) << m;
    }
  }
  EXPECT_EQ(ParseRole("gpu"), Role::gpu);
  EXPECT_FALSE(ParseRole("GPU").has_value());
}

TEST(CodeTest, HoldsTheTwentyTwoCodes) {
  EXPECT_EQ(Code::all().size(), 22u);
  EXPECT_TRUE(Code::all().contains("memory_pressure"));
  EXPECT_FALSE(Code::all().contains("engine_unavailable"));
  EXPECT_FALSE(Code::all().contains("interrupted"));
}

TEST(DefaultDeadlineTest, CoversEveryRequest) {
  using std::chrono::seconds;
  struct Case {
    std::string_view method;
    std::string params;
    std::chrono::nanoseconds want;
  };
  const Case kCases[] = {
      {"embed.text", R"({"model":"m","texts":["a","b","c","d","e","f","g","h","i","j"]})", seconds(470)},
      {"embed.media", R"({"model":"m","items":[{"kind":"image","path":"/a"}]})", seconds(375)},
      {"stt.transcribe", R"({"model":"m","audio":"/a","duration":60})", seconds(720)},
      {"stt.transcribe", R"({"model":"m","audio":"/a"})", seconds(18420)},
      {"stt.align", R"({"model":"m","audio":"/a","text":"t"})", seconds(11220)},
      {"vlm.describe", R"({"model":"m","images":["/a","/b"]})", seconds(600)},
      {"llm.generate", "", seconds(900)},
      {"models.load", "", seconds(300)},
      {"engine.hello", "", seconds(30)},
      {"engine.stats", "", seconds(10)},
      {"job.cancel", "", seconds(10)},
      {"media.probe", "", seconds(30)},
      {"doc.ocr", "", seconds(360)},
      {"doc.ocr", R"({"input":"/a","maxPages":2,"pageSeconds":5})", seconds(70)},
      {"doc.text", "", seconds(600)},
      {"vision.ocr", "", seconds(300)},
      {"vision.inpaintTile", "", seconds(300)},
      {"media.render", "", seconds(7200)},
      {"media.windows", "", seconds(7200)},
      {"media.speech", "", seconds(7200)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DefaultDeadline(c.method, c.params), c.want) << c.method << " " << c.params;
  }
  int requests = 0;
  for (auto m : Method::all()) {
    if (Method::isNotification(m)) continue;
    ++requests;
    EXPECT_GT(DefaultDeadline(m, ""), std::chrono::nanoseconds(0)) << m;
  }
  EXPECT_EQ(requests, 26);
}

TEST(ToRPCErrorTest, KeepsCodesAndTurnsTheRestIntoInternal) {
  RPCError busy = Busy(1);
  EXPECT_EQ(ToRPCError(AsError(busy)), busy);
  RPCError cancelled = ToRPCError(core::ErrCancelled);
  EXPECT_EQ(cancelled.code, "cancelled");
  EXPECT_EQ(cancelled.message, "Cancelled");
  EXPECT_FALSE(cancelled.data.has_value());
  RPCError other = ToRPCError(core::Error("disk on fire"));
  EXPECT_EQ(other.code, "internal");
  EXPECT_EQ(other.message, "disk on fire");
  EXPECT_EQ(ToRPCError(core::Error("")).message, "unknown error");
  EXPECT_EQ(busy.message, "The engine runs 1 job(s) at a time");
}

}  // namespace
}  // namespace lumbra::engine::protocol
