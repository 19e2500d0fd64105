#include "jobs/params.h"

#include <gtest/gtest.h>

namespace lumbra::jobs {
namespace {

// A parameter record as a subsystem declares one.
struct ThumbParams {
  std::string library;  // "library"
  std::string item;     // "item"
  std::vector<std::string> items;  // "items"
  int64_t tier = 0;     // "tier"
  bool bulk = false;    // "bulk"
  std::string plan;     // "plan", any JSON
};

core::Result<void> ReadParams(const core::Json& obj, ThumbParams& out) {
  for (auto r : {ReadField(obj, "library", out.library), ReadField(obj, "item", out.item),
                 ReadField(obj, "items", out.items), ReadField(obj, "tier", out.tier),
                 ReadField(obj, "bulk", out.bulk), ReadRawField(obj, "plan", out.plan)}) {
    if (!r) return r;
  }
  return {};
}

TEST(ParamsTest, Decodes) {
  struct Case {
    std::string params;
    std::string library, item;
    std::vector<std::string> items;
    int64_t tier;
    bool bulk;
    std::string plan;
  };
  const Case kCases[] = {
      {R"({"library":"L","item":"I"})", "L", "I", {}, 0, false, ""},
      {R"({"Library":"L","ITEM":"I"})", "L", "I", {}, 0, false, ""},
      {R"({"library":"L","other":1})", "L", "", {}, 0, false, ""},
      {R"({"library":null,"items":["a","b"],"tier":2,"bulk":true})", "", "", {"a", "b"}, 2, true, ""},
      {R"({"plan":{"b":1,"a":[true]}})", "", "", {}, 0, false, R"({"b":1,"a":[true]})"},
      {"null", "", "", {}, 0, false, ""},
  };
  for (const auto& c : kCases) {
    Job job;
    job.Kind = "library.thumb";
    job.Params = c.params;
    auto [p, err] = Params<ThumbParams>(job);
    EXPECT_FALSE(err) << c.params << ": " << (err ? err->Message : "");
    EXPECT_EQ(p.library, c.library) << c.params;
    EXPECT_EQ(p.item, c.item) << c.params;
    EXPECT_EQ(p.items, c.items) << c.params;
    EXPECT_EQ(p.tier, c.tier) << c.params;
    EXPECT_EQ(p.bulk, c.bulk) << c.params;
    EXPECT_EQ(p.plan, c.plan) << c.params;
  }
}

TEST(ParamsTest, RefusesWhatDoesNotDecode) {
  struct Case {
    std::string params;
    std::string detail;  // expected inside the message
  };
  const Case kCases[] = {
      {"", "unexpected end of JSON input"},
      {R"({"library":)", "invalid JSON"},
      {R"({"items":"x"})", R"("items": want a list of texts, got string)"},
      {R"({"items":[1]})", "items"},
      {R"({"tier":1.5})", R"("tier": want an integer, got number)"},
      {R"({"bulk":"yes"})", "bulk"},
      {R"({"library":7})", "library"},
      {R"(["library"])", "want an object, got array"},
  };
  for (const auto& c : kCases) {
    Job job;
    job.Kind = "ai.embed";
    job.Params = c.params;
    auto [p, err] = Params<ThumbParams>(job);
    ASSERT_TRUE(err) << c.params;
    EXPECT_EQ(err->Code, "invalid_params") << c.params;
    EXPECT_FALSE(err->Retryable);
    EXPECT_TRUE(err->Message.starts_with("ai.embed: bad params: ")) << err->Message;
    EXPECT_NE(err->Message.find(c.detail), std::string::npos) << err->Message;
  }
}

struct Throwing {};
core::Result<void> ReadParams(const core::Json&, Throwing&) { throw std::runtime_error("bad record"); }

TEST(ParamsTest, ADecoderThatThrowsGivesInvalidParams) {
  Job job;
  job.Kind = "k";
  job.Params = "{}";
  auto [p, err] = Params<Throwing>(job);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "k: bad params: bad record");
}

}  // namespace
}  // namespace lumbra::jobs
