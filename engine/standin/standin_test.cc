// The stand-in engine run as a process, spoken to over its pipes.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "engine/standin/test_util.h"
#include "testutil/testutil.h"

namespace lumbra::engine::standin {
namespace {

using core::Json;

class StandinTest : public ::testing::Test {
 protected:
  // Starts a stand-in of role with canned data (none when empty).
  std::unique_ptr<EngineProcess> Start(const std::string& role, const std::string& data = "") {
    std::vector<std::string> args = {"--role", role, "--log", log_path()};
    if (!data.empty()) {
      testutil::WriteFile(data_path(), data);
      args.push_back("--data");
      args.push_back(data_path());
    }
    return std::make_unique<EngineProcess>(args, dir_.Join("stderr"));
  }
  std::string data_path() const { return dir_.Join("canned.json"); }
  std::string log_path() const { return dir_.Join("requests.log"); }

  testutil::TempDir dir_;
};

std::string ErrorCode(const Json& m) { return m.contains("error") ? m["error"].value("code", "") : ""; }
std::string ErrorMessage(const Json& m) {
  return m.contains("error") ? m["error"].value("message", "") : "";
}

TEST_F(StandinTest, AnswersOrLogsEachBadLineAndGoesOn) {
  auto engine = Start("gpu");
  ASSERT_EQ(engine->Hello()["result"]["role"], "gpu");
  struct Case {
    std::string name;
    std::string line;
    std::string answer_id;  // "" when the line is not answered
    std::string code;       // of the answer: "" for a result
    std::string message;
  };
  const std::string big = R"({"id":"big","method":"engine.stats","params":{"x":")" +
                          std::string(5 << 20, 'x') + "\"}}";
  const Case kCases[] = {
      {"blanks around", " \t {\"id\":\"b1\",\"method\":\"engine.stats\"} \t", "b1", "", ""},
      {"empty line", "", "", "", ""},
      {"not JSON", "{", "", "", ""},
      {"array", "[1,2]", "", "", ""},
      {"number", "5", "", "", ""},
      {"null", "null", "", "", ""},
      {"numeric id", R"({"id":7,"method":"engine.stats"})", "", "", ""},
      {"empty id", R"({"id":"","method":"engine.stats"})", "", "", ""},
      {"trailing blank", R"({"id":"m1","method":"engine.stats "})", "m1", "method_not_found",
       "Unknown method engine.stats "},
      {"capital", R"({"id":"m2","method":"Engine.stats"})", "m2", "method_not_found",
       "Unknown method Engine.stats"},
      {"a note's name", R"({"id":"m3","method":"job.progress","params":{"job":"a","stage":"s"}})",
       "m3", "method_not_found", "Unknown method job.progress"},
      {"result with error", R"({"id":"r1","result":{},"error":{"code":"busy","message":"b"}})", "",
       "", ""},
      {"error without message", R"({"id":"r2","error":{"code":"busy"}})", "", "", ""},
      {"params array", R"({"id":"p1","method":"job.cancel","params":[1]})", "p1", "bad_request",
       "Bad params for job.cancel: expected object, found array"},
      {"params array for Empty", R"({"id":"p2","method":"engine.stats","params":[1]})", "p2", "",
       ""},
      {"missing key", R"({"id":"p3","method":"embed.text","params":{"texts":[]}})", "p3",
       "bad_request", "Bad params for embed.text: missing model"},
      {"5 MiB", big, "big", "bad_request",
       "The request is " + std::to_string(big.size()) +
           " bytes, over the protocol's limit of 4194304"},
      {"600 nested", std::string(600, '['), "", "", ""},
      {"invalid UTF-8", "{\"id\":\"u1\",\"method\":\"engine.stats\",\"params\":{\"x\":\"\xff\xfe\"}}",
       "u1", "", ""},
      {"CRLF", "{\"id\":\"c1\",\"method\":\"engine.stats\"}\r", "c1", "", ""},
  };
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(engine->Send(c.line));
    std::string probe = "s" + std::to_string(n++);
    ASSERT_TRUE(engine->Send(R"({"id":")" + probe + R"(","method":"engine.stats"})"));
    Json first = engine->Next();
    if (!c.answer_id.empty()) {
      ASSERT_EQ(first.value("id", ""), c.answer_id) << first.dump();
      EXPECT_EQ(ErrorCode(first), c.code);
      EXPECT_EQ(ErrorMessage(first), c.message);
      if (c.code.empty()) EXPECT_TRUE(first.contains("result"));
      first = engine->Next();
    }
    // Nothing else came before the answer to the probe, and it still answers.
    EXPECT_EQ(first.value("id", ""), probe) << first.dump();
    EXPECT_TRUE(first["result"].contains("jobs"));
  }
  EXPECT_EQ(engine->Wait(), 0);
  std::string err = engine->Stderr();
  EXPECT_NE(err.find("[engine] bad line: A message must be a JSON object"), std::string::npos);
  EXPECT_NE(err.find("[engine] ignored a message that is not a request"), std::string::npos);
  EXPECT_NE(err.find("[engine] bad line: a line of " + std::to_string(big.size())), std::string::npos);
}

TEST_F(StandinTest, HelloComesFirstAndListsTheRoleMethods) {
  auto engine = Start("gpu");
  Json early = engine->Call("e1", "engine.stats");
  EXPECT_EQ(ErrorCode(early), "not_initialized");
  EXPECT_EQ(ErrorMessage(early), "engine.hello must come first");
  const std::string kBad[] = {R"({"protocol":3,"app":"1.0","role":"gpu"})",
                              R"({"protocol":2,"role":"gpu"})",
                              R"({"protocol":2,"app":"1.0","role":"gpu","offline":"no"})"};
  for (const auto& params : kBad) {
    Json m = engine->Call("h", "engine.hello", params);
    EXPECT_EQ(m.dump(),
              R"({"id":"h","error":{"code":"protocol_mismatch","message":"This engine speaks protocol 2","data":{"supported":[2]}}})")
        << params;
  }
  EXPECT_EQ(ErrorCode(engine->Call("e2", "engine.stats")), "not_initialized");
  Json hello = engine->Hello("media");  // the other role: answered with its own
  EXPECT_EQ(hello["result"]["role"], "gpu");
  EXPECT_EQ(hello["result"]["methods"].size(), 15u);
  EXPECT_EQ(hello["result"]["concurrency"], 1);
  EXPECT_EQ(hello["result"]["families"].size(), 5u);
  EXPECT_FALSE(engine->Call("e3", "engine.stats").contains("error"));
  EXPECT_EQ(ErrorCode(engine->Call("e4", "media.probe", R"({"input":"/a"})")), "method_not_found");
  EXPECT_EQ(engine->Wait(), 0);
  EXPECT_NE(engine->Stderr().find("[engine] hello asks for role media; this process runs as gpu"),
            std::string::npos);

  auto media = Start("media");
  Json mh = media->Hello("media");
  EXPECT_EQ(mh["result"]["methods"].size(), 17u);
  EXPECT_EQ(mh["result"]["methods"][0], "engine.hello");
  EXPECT_EQ(mh["result"]["families"], Json::array());
  EXPECT_EQ(mh["result"]["concurrency"], 2);
  EXPECT_EQ(ErrorCode(media->Call("x", "embed.text", R"({"model":"m","texts":["a"]})")),
            "method_not_found");
}

TEST_F(StandinTest, RunsAsManyJobsAsItsRoleAllowsAndCancelsThem) {
  auto engine = Start("gpu", R"({"methods":{"embed.text":[{"cancel":"wait"},{}]}})");
  engine->Hello();
  const std::string params = R"({"model":"m","texts":["a"]})";
  ASSERT_TRUE(engine->Send(R"({"id":"j1","method":"embed.text","params":)" + params + "}"));
  Json busy = engine->Call("j2", "embed.text", params);
  EXPECT_EQ(ErrorCode(busy), "busy");
  EXPECT_EQ(ErrorMessage(busy), "The engine runs 1 job(s) at a time");
  Json again = engine->Call("j1", "embed.text", params);
  EXPECT_EQ(ErrorCode(again), "bad_request");
  EXPECT_EQ(ErrorMessage(again), "Job j1 is already running");
  EXPECT_EQ(engine->Call("s", "engine.stats")["result"]["jobs"], Json::array({"j1"}));
  ASSERT_TRUE(engine->Send(R"({"id":"k","method":"job.cancel","params":{"job":"j1"}})"));
  std::map<std::string, std::string> answers;
  for (int i = 0; i < 2; ++i) {
    auto raw = engine->NextRaw();
    ASSERT_TRUE(raw.has_value());
    answers[Json::parse(*raw)["id"]] = *raw;
  }
  EXPECT_EQ(answers["k"], R"({"id":"k","result":{"cancelled":true}})");
  EXPECT_EQ(answers["j1"], R"({"id":"j1","error":{"code":"cancelled","message":"Cancelled"}})");
  EXPECT_EQ(engine->Call("k2", "job.cancel", R"({"job":"j1"})")["result"]["cancelled"], false);
  // The table is free again: the next job runs and answers its zero record.
  Json next = engine->Call("j3", "embed.text", params);
  EXPECT_EQ(next["result"]["items"], Json::array());

  auto media = Start("media", R"({"methods":{"doc.text":[{"cancel":"wait"}]}})");
  media->Hello("media");
  ASSERT_TRUE(media->Send(R"({"id":"d1","method":"doc.text","params":{"input":"/a.pdf"}})"));
  ASSERT_TRUE(media->Send(R"({"id":"d2","method":"doc.text","params":{"input":"/a.pdf"}})"));
  Json third = media->Call("d3", "doc.text", R"({"input":"/a.pdf"})");
  EXPECT_EQ(ErrorMessage(third), "The engine runs 2 job(s) at a time");
  EXPECT_EQ(media->Call("s", "engine.stats")["result"]["jobs"], Json::array({"d1", "d2"}));
  // The end of input cancels the running jobs, which answer, then exits 0.
  media->CloseInput();
  EXPECT_EQ(ErrorCode(media->Next()), "cancelled");
  EXPECT_EQ(ErrorCode(media->Next()), "cancelled");
  EXPECT_EQ(media->Wait(), 0);
}

TEST_F(StandinTest, JobThatIgnoresCancellationAnswersAsCanned) {
  auto engine = Start("gpu", R"({"methods":{"stt.align":[{"cancel":"ignore",
      "result":{"model":"m","words":[{"text":"hi","start":0.5,"end":0.75}],"audioSeconds":1,"seconds":0.1}}]}})");
  engine->Hello();
  ASSERT_TRUE(engine->Send(
      R"({"id":"a1","method":"stt.align","params":{"model":"m","audio":"/a.wav","text":"hi"}})"));
  EXPECT_EQ(engine->Call("s", "engine.stats")["result"]["jobs"], Json::array({"a1"}));
  ASSERT_TRUE(engine->Send(R"({"id":"c","method":"job.cancel","params":{"job":"a1"}})"));
  std::map<std::string, Json> answers;
  for (int i = 0; i < 2; ++i) {
    Json m = engine->Next();
    ASSERT_FALSE(m.is_null());
    answers[m["id"]] = m;
  }
  EXPECT_EQ(answers["c"]["result"]["cancelled"], true);
  EXPECT_FALSE(answers["a1"].contains("error")) << answers["a1"].dump();
  EXPECT_EQ(answers["a1"]["result"]["words"][0]["text"], "hi");
}

TEST_F(StandinTest, ResultOverTheLimitBecomesInputTooLong) {
  auto engine = Start("media", R"({"methods":{"doc.text":[{"resultBytes":5242880},{}]}})");
  engine->Hello("media");
  Json m = engine->Call("big", "doc.text", R"({"input":"/a.pdf"})");
  ASSERT_EQ(ErrorCode(m), "input_too_long") << m.dump().substr(0, 200);
  int64_t actual = m["error"]["data"]["actual"];
  EXPECT_GT(actual, 5000000);
  EXPECT_EQ(ErrorMessage(m), "The result of doc.text is " + std::to_string(actual) +
                                 " bytes, over the protocol's limit of 4194304");
  EXPECT_EQ(m["error"]["data"]["limit"], 4194304);
  EXPECT_EQ(m["error"]["data"]["unit"], "bytes");
  Json next = engine->Call("after", "doc.text", R"({"input":"/a.pdf"})");
  EXPECT_EQ(next["result"]["format"], "");
  EXPECT_FALSE(engine->Call("s", "engine.stats").contains("error"));
}

TEST_F(StandinTest, FollowsItsCannedData) {
  auto engine = Start("gpu", R"({
    "hello": {"protocol": 3},
    "methods": {
      "llm.generate": [{
        "delay": 0.01,
        "notes": [{"method": "llm.token", "params": {"job": "$id", "text": "Hel"}},
                  {"method": "job.progress", "params": {"job": "$id", "stage": "decode", "fraction": 0.5}},
                  {"method": "engine.memory", "params": {"level": "warning", "unloaded": ["m"]}}],
        "stderr": ["first words"],
        "stderrBytes": 1048577,
        "result": {"text": "Hello", "finishReason": "stop", "promptTokens": 3, "completionTokens": 2}
      }],
      "models.unload": [{"error": {"code": "busy", "message": "not now"}}]
    }})");
  Json hello = engine->Hello();
  EXPECT_EQ(hello["result"]["protocol"], 3);
  Json gen = engine->Call("g1", "llm.generate", R"({"model":"m","messages":[]})");
  EXPECT_EQ(gen["result"]["text"], "Hello");
  ASSERT_EQ(engine->notes.size(), 3u);
  EXPECT_EQ(engine->notes[0].dump(), R"({"method":"llm.token","params":{"job":"g1","text":"Hel"}})");
  EXPECT_EQ(engine->notes[1]["params"]["job"], "g1");
  EXPECT_EQ(engine->notes[2]["method"], "engine.memory");
  Json unload = engine->Call("u", "models.unload");
  EXPECT_EQ(unload.dump(), R"({"id":"u","error":{"code":"busy","message":"not now"}})");
  // The last answer repeats.
  EXPECT_EQ(ErrorCode(engine->Call("u2", "models.unload")), "busy");
  EXPECT_EQ(engine->Wait(), 0);
  std::string err = engine->Stderr();
  EXPECT_NE(err.find("first words\n"), std::string::npos);
  EXPECT_NE(err.find(std::string(1048577, 'x') + "\n"), std::string::npos);

  std::string log = testutil::ReadFile(log_path());
  EXPECT_TRUE(log.starts_with(R"({"start":{"role":"gpu",)")) << log.substr(0, 100);
  EXPECT_NE(log.find(R"({"id":"g1","method":"llm.generate","params":{"model":"m","messages":[]}})"),
            std::string::npos);
}

TEST_F(StandinTest, ExitsAsToldCountingAcrossRestarts) {
  const std::string data = R"({
    "start": [{"exit": 3, "stderr": ["no start"]}, {}],
    "methods": {
      "embed.media": [{"exit": 9}, {"watchdog": {"path": "/v.mp4", "reason": "memory", "limit": 100}}, {}]
    }})";
  EXPECT_EQ(Start("gpu", data)->Wait(), 3);
  const std::string params = R"({"model":"m","items":[{"kind":"video","path":"/v.mp4"}]})";
  {
    auto engine = Start("gpu", data);
    engine->Hello();
    ASSERT_TRUE(engine->Send(R"({"id":"e1","method":"embed.media","params":)" + params + "}"));
    EXPECT_TRUE(engine->Next().is_null());
    EXPECT_EQ(engine->Wait(), 9);
  }
  {
    auto engine = Start("gpu", data);
    engine->Hello();
    Json m = engine->Call("e2", "embed.media", params);
    EXPECT_EQ(ErrorCode(m), "watchdog");
    EXPECT_EQ(m["error"]["data"], Json::parse(R"({"limit":100,"path":"/v.mp4","reason":"memory"})"));
    ASSERT_EQ(engine->notes.size(), 1u);
    EXPECT_EQ(engine->notes[0]["params"]["level"], "error");
    EXPECT_EQ(engine->Wait(), 75);
  }
  {
    auto engine = Start("gpu", data);
    engine->Hello();
    EXPECT_EQ(engine->Call("e3", "embed.media", params)["result"]["dims"], 0);
    EXPECT_EQ(engine->Call("bye", "engine.shutdown").dump(), R"({"id":"bye","result":{}})");
    EXPECT_EQ(engine->Wait(), 0);
  }
  std::string log = testutil::ReadFile(log_path());
  size_t starts = 0;
  for (size_t at = 0; (at = log.find(R"({"start":)", at)) != std::string::npos; ++at) ++starts;
  EXPECT_EQ(starts, 4u);
}

TEST_F(StandinTest, LogsTheEnvironmentASupervisorPasses) {
  testutil::WriteFile(data_path(), R"({"methods":{}})");
  EngineProcess engine({"--role", "media"}, dir_.Join("stderr"),
                       {{"LUMBRA_STANDIN_DATA", data_path()},
                        {"LUMBRA_STANDIN_LOG", log_path()},
                        {"KOV_MEMORY_BUDGET", "123"}});
  engine.Hello("media");
  EXPECT_EQ(engine.Wait(), 0);
  std::string first = testutil::ReadFile(log_path());
  first = first.substr(0, first.find('\n'));
  Json start = Json::parse(first)["start"];
  EXPECT_EQ(start["role"], "media");
  EXPECT_EQ(start["env"]["KOV_MEMORY_BUDGET"], "123");
  EXPECT_EQ(start["args"], Json::array({"--role", "media"}));
}

}  // namespace
}  // namespace lumbra::engine::standin
