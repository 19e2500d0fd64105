#include "engine/client.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "engine/fake_supervisor_test.h"

namespace lumbra::engine {
namespace {

using namespace std::chrono_literals;
const auto bg = core::Context::Background();

class Licences : public core::LicenceService {
 public:
  core::Result<void> Check(const core::Context&, std::string_view model) override {
    if (model == "gated") {
      return core::Fail(core::NewLicenceRequiredError({"gated", "gated-1", "Gated Licence", ""}));
    }
    return {};
  }
};

const jobs::Error* JobErr(const core::Error& e) { return e.As<jobs::Error>(); }

TEST(ClientTest, DefaultJobTimeouts) {
  struct Case {
    std::string method, params;
    Duration want;
  };
  const Case cases[] = {
      {"stt.transcribe", R"({"model":"m","audio":"/a.wav","duration":60})", 720s},
      {"stt.transcribe", R"({"model":"m","audio":"/a.wav"})", 18420s},
      {"embed.text", R"({"model":"m","texts":["1","2","3","4","5","6","7","8","9","10"]})", 470s},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultJobTimeout(c.method, c.params), c.want) << c.params;
}

TEST(ClientTest, RoutesIdsRolesAndNotes) {
  FakeSupervisor sup;
  sup.answer = [](const core::Context&, const FakeSupervisor::Seen& s,
                  const NoteFunc& note) -> core::Result<std::string> {
    if (s.method == "llm.generate") {
      note({"", "job.progress", R"({"job":"x","stage":"think","fraction":0.5})", "", {}});
      note({"", "llm.token", R"({"job":"x","text":"he"})", "", {}});
      note({"", "llm.token", R"({"job":"x","text":"llo"})", "", {}});
      return R"({"model":"m","text":"hello"})";
    }
    return R"({"model":"m"})";
  };
  Client client{&sup, {}};
  auto a = client.EmbedText(bg, {}, {});
  auto b = client.EmbedText(bg, {}, {});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->model, "m");
  auto seen = sup.Seens();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].job_id.size(), 18u);
  EXPECT_TRUE(seen[0].job_id.starts_with("c-"));
  EXPECT_NE(seen[0].job_id, seen[1].job_id);
  EXPECT_EQ(seen[0].role, Role::gpu);

  ASSERT_TRUE(client.DocText(bg, {"given"}, {}).has_value());
  EXPECT_EQ(sup.Seens()[2].job_id, "given");
  EXPECT_EQ(sup.Seens()[2].role, Role::media);

  std::string tokens;
  std::vector<jobs::Progress> progress;
  auto gen = client.Generate(
      bg, {"", [&](const jobs::Progress& p) { progress.push_back(p); }}, {},
      [&](std::string_view t) { tokens += std::string(t) + "|"; });
  ASSERT_TRUE(gen.has_value());
  EXPECT_EQ(tokens, "he|llo|");
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].Stage, "think");
  EXPECT_EQ(progress[0].Fraction, 0.5);
}

TEST(ClientTest, ExecutorStepsAndRefusals) {
  FakeSupervisor sup;
  ExecutorOptions opts;
  opts.Licences = std::make_shared<Licences>();
  opts.ModelPath = [](const core::Context&, std::string_view model) -> core::Result<std::string> {
    if (model == "absent") return core::Fail(core::Wrap(core::ErrModelNotDownloaded, "absent"));
    return "/models/" + std::string(model);
  };
  opts.AuxPaths = [](const core::Context&, std::string_view) {
    return std::map<std::string, std::string>{{"vocab", "/v.txt"}};
  };
  Client client{&sup, opts};

  protocol::EmbedTextParams gated;
  gated.model = "gated";
  auto refused = client.EmbedText(bg, {}, gated);
  ASSERT_FALSE(refused.has_value());
  ASSERT_NE(JobErr(refused.error()), nullptr);
  EXPECT_EQ(JobErr(refused.error())->Code, "licence_required");
  EXPECT_EQ(JobErr(refused.error())->Data, R"({"model":"gated"})");
  EXPECT_EQ(JobErr(refused.error())->Message,
            "gated: the Gated Licence licence must be accepted first");
  protocol::EmbedTextParams absent;
  absent.model = "absent";
  auto missing = client.EmbedText(bg, {}, absent);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(JobErr(missing.error())->Code, "model_not_downloaded");
  EXPECT_TRUE(sup.Seens().empty());  // nothing was sent

  protocol::EmbedTextParams ok;
  ok.model = "m";
  ASSERT_TRUE(client.EmbedText(bg, {}, ok).has_value());
  EXPECT_NE(sup.Seens()[0].params.find(R"("modelPath":"/models/m")"), std::string::npos);
  EXPECT_NE(sup.Seens()[0].params.find(R"("auxPaths":{"vocab":"/v.txt"})"), std::string::npos);
  ASSERT_TRUE(
      opts.Call(bg, &sup, Role::gpu, "models.load", "j", nullptr, nullptr, R"({"model":"m"})"));
  EXPECT_NE(sup.Seens()[1].params.find(R"("path":"/models/m")"), std::string::npos);
  ASSERT_TRUE(opts.Call(bg, &sup, Role::gpu, "embed.text", "j2", nullptr, nullptr,
                        R"({"model":"m","modelPath":"/mine"})"));
  EXPECT_EQ(sup.Seens()[2].params.find("/models/m"), std::string::npos);
}

TEST(ClientTest, JobErrors) {
  auto [done, cancel] = core::WithCancel(bg);
  cancel();
  struct Case {
    core::Error err;
    bool cancelled;
    std::string code;
    bool retryable;
  };
  const Case cases[] = {
      {proto::ToError({"busy", "later", ""}), false, "busy", true},
      {proto::ToError({"bad_request", "no", ""}), false, "bad_request", false},
      {WorkerExited(), false, "interrupted", true},
      {core::Errorf("no gpu engine: %w", core::ErrEngineUnavailable), false, "engine_unavailable",
       true},
      {core::Error("odd"), false, "internal", false},
      {proto::ToError({"cancelled", "Cancelled", ""}), true, "", false},
  };
  for (const auto& c : cases) {
    core::Error e = JobError(c.cancelled ? done : bg, c.err);
    if (c.code.empty()) {
      EXPECT_TRUE(e.Is(core::ErrCancelled));
      continue;
    }
    ASSERT_NE(JobErr(e), nullptr) << c.err.Message();
    EXPECT_EQ(JobErr(e)->Code, c.code);
    EXPECT_EQ(JobErr(e)->Retryable, c.retryable) << c.code;
  }
}

}  // namespace
}  // namespace lumbra::engine
