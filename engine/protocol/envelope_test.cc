#include "engine/protocol/envelope.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/protocol/codec.h"
#include "engine/protocol/control.h"
#include "engine/protocol/framing.h"

namespace lumbra::engine::protocol {
namespace {

using Kind = Incoming::Kind;

TEST(IncomingTest, DecodesLinesIntoKinds) {
  struct Case {
    std::string line;
    Kind kind;
  };
  const Case kCases[] = {
      {R"({"id":"c1","method":"engine.stats"})", Kind::request},
      {R"({"method":"log","params":{"level":"info","message":"x"}})", Kind::notification},
      {R"({"id":7,"method":"engine.stats"})", Kind::notification},  // a numeric id is no id
      {R"({"id":"","method":"engine.stats"})", Kind::notification},
      {R"({"id":"a","method":"m","result":{}})", Kind::invalid},
      {R"({"id":"a","method":"m","error":{"code":"x","message":"y"}})", Kind::invalid},
      {R"({"id":"a","result":null})", Kind::invalid},
      {R"({"id":"a","result":{}})", Kind::response},
      {R"({"id":"a","error":{"code":"busy","message":"b"}})", Kind::response},
      {R"({"id":"a","result":{},"error":{"code":"busy","message":"b"}})", Kind::invalid},
      {R"({"result":{}})", Kind::invalid},
      {R"({"ID":"a","Method":"engine.stats"})", Kind::invalid},  // names match exactly
  };
  for (const auto& c : kCases) {
    auto m = Incoming::decode(c.line);
    ASSERT_TRUE(m.has_value()) << c.line << ": " << m.error().Message();
    EXPECT_EQ(m->kind(), c.kind) << c.line;
  }
}

TEST(IncomingTest, RefusesLinesThatAreNoMessage) {
  struct Case {
    std::string line;
    std::string code;  // "" for a parser error
    std::string message;
  };
  const Case kCases[] = {
      {"[1,2]", "bad_request", "A message must be a JSON object"},
      {"5", "bad_request", "A message must be a JSON object"},
      {"null", "bad_request", "A message must be a JSON object"},
      {R"("text")", "bad_request", "A message must be a JSON object"},
      {R"({"id":"a","error":{"code":"busy"}})", "bad_request", "error: missing message"},
      {R"({"id":"a","error":{"code":5,"message":"m"}})", "bad_request",
       "error: code: expected string, found number"},
      {"{", "", ""},
      {std::string(600, '['), "", ""},
  };
  for (const auto& c : kCases) {
    auto m = Incoming::decode(c.line);
    ASSERT_FALSE(m.has_value()) << c.line.substr(0, 40);
    if (!c.code.empty()) {
      EXPECT_EQ(m.error().Code(), c.code) << c.line;
      EXPECT_EQ(m.error().Message(), c.message) << c.line;
    }
  }
}

TEST(IncomingTest, KeepsParamsAsTextAndReadsAbsentOnesAsEmptyObject) {
  auto m = Incoming::decode(R"({"id":"c1","method":"job.cancel","params":null})");
  ASSERT_TRUE(m.has_value());
  EXPECT_FALSE(m->params.has_value());
  auto missing = DecodeParams<CancelParams>(*m);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "missing job");

  m = Incoming::decode(R"({"id":"c1","method":"job.cancel","params":[1]})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(*m->params, "[1]");
  auto wrong = DecodeParams<CancelParams>(*m);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "expected object, found array");

  // Empty reads from anything.
  m = Incoming::decode(R"({"id":"c1","method":"engine.stats","params":[1,2]})");
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(DecodeParams<Empty>(*m).has_value());
}

TEST(IncomingTest, TrimmedRequestLineDecodes) {
  std::string line = " \t{\"id\":\"c1\",\"method\":\"engine.stats\"}\t  ";
  auto m = Incoming::decode(TrimLine(line));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->kind(), Kind::request);
  EXPECT_TRUE(DecodeParams<Empty>(*m).has_value());
}

TEST(OutgoingTest, WritesMembersInOrderAndLeavesAbsentOnesOut) {
  struct Case {
    core::Result<Outgoing> message;
    std::string want;
  };
  LogParams log{"info", "a/b", std::nullopt};
  std::optional<CancelParams> cancel = CancelParams{"j1"};
  const Case kCases[] = {
      {Response("c9", Empty{}), R"({"id":"c9","result":{}})"},
      {Outgoing::failure("c9", MakeError(Code::busy, "full")),
       R"({"id":"c9","error":{"code":"busy","message":"full"}})"},
      {Notification("log", log), R"({"method":"log","params":{"level":"info","message":"a/b"}})"},
      {Request("c1", "job.cancel", cancel), R"({"id":"c1","method":"job.cancel","params":{"job":"j1"}})"},
      {Request<Empty>("c2", "engine.stats", std::nullopt), R"({"id":"c2","method":"engine.stats"})"},
      {Outgoing::failure("x", ProtocolMismatch()),
       R"({"id":"x","error":{"code":"protocol_mismatch","message":"This engine speaks protocol 2","data":{"supported":[2]}}})"},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(c.message.has_value());
    auto text = c.message->Encode();
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.want);
  }
}

}  // namespace
}  // namespace lumbra::engine::protocol
