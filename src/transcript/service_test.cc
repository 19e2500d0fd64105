#include "transcript/service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/ffaudio.h"
#include "engine/clock.h"
#include "engine/supervisor.h"
#include "core/format.h"
#include "ffmpeg/test_util.h"
#include "jobs/memstore.h"
#include "jobs/null_scheduler_test.h"
#include "jobs/sched.h"
#include "jobs/update_log_test.h"
#include "library/catalogue/probe.h"
#include "library/derived/chapters.h"
#include "library/derived/texts.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "testutil/testutil.h"

namespace lumbra::transcript {
namespace {

using namespace std::chrono_literals;
namespace proto = engine::protocol;

const core::Context kCtx = core::Context::Background();

// An engine that answers from the test's settings and notes every call.
class FakeEngine : public Engine {
 public:
  core::Result<proto::SpeechResult> Speech(const core::Context&, const engine::Call&,
                                           const proto::SpeechParams& p) const override {
    Note("speech " + p.input);
    return speech;
  }
  core::Result<proto::TranscribeResult> Transcribe(
      const core::Context&, const engine::Call&,
      const proto::TranscribeParams& p) const override {
    auto w = p.window();
    Note(core::Sprintf("transcribe %v+%v %s", w.start, w.duration, p.language.value_or("")));
    if (during_transcribe) during_transcribe();
    proto::TranscribeResult r;
    r.language = "en";
    r.segments = {{w.start, w.start + w.duration, core::Sprintf("Words at %v.", w.start)}};
    return r;
  }
  core::Result<proto::AlignResult> Align(const core::Context&, const engine::Call&,
                                         const proto::AlignParams& p) const override {
    Note("align " + p.text);
    if (during_align) during_align();
    proto::AlignResult r;
    r.words = words;
    return r;
  }
  core::Result<proto::LLMGenerateResult> Generate(
      const core::Context&, const engine::Call&, const proto::LLMGenerateParams& p,
      std::function<void(std::string_view)>) const override {
    Note("generate " + p.model);
    proto::LLMGenerateResult r;
    r.text = answer;
    return r;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu);
    return calls;
  }

  proto::SpeechResult speech;
  std::vector<proto::Word> words;
  std::string answer;
  std::function<void()> during_align;
  std::function<void()> during_transcribe;

 private:
  void Note(std::string s) const {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  mutable std::mutex mu;
  mutable std::vector<std::string> calls;
};

class ServiceTest : public ::testing::Test {
 protected:
  ServiceTest() {
    auto made = library::Create(kCtx, tmp_.Join("Test.lumbralib"), "Test", {});
    EXPECT_TRUE(made) << made.error().Message();
    if (made) lib_ = *made;
    jobs::Options o;
    o.Store = &store_;
    o.Publish = [this](const jobs::Updated& ev) {
      bus_.Publish(ev);
      log_.Note(ev);
    };
    sched_ = jobs::New(std::move(o));
    ended_sub_ = bus_.Subscribe(
        [this](const core::Event& ev) {
          std::lock_guard lock(mu_);
          ended_.push_back(dynamic_cast<const Ended&>(ev));
        },
        {"transcript.ended"});
    models_.STTReady = true;
    models_.STT.Repo = "org/speech";
    models_.Aligner.Repo = "org/aligner";
    models_.LLM = {"org/llm", "abc1234def5678"};
    models_.TranscriptFP = "speech@1";
  }
  ~ServiceTest() override {
    (void)sched_->Close();
    service_.reset();
    ended_sub_();
    if (lib_ != nullptr) (void)lib_->Close();
  }

  void Start(bool with_ffmpeg = false) {
    Options o;
    o.Libraries = [this](std::string_view id) {
      return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
    };
    o.Sched = sched_.get();
    o.Bus = &bus_;
    o.Engine = [this] { return engine_; };
    o.Models = [this] { return models_; };
    if (with_ffmpeg) {
      o.FFmpeg = [] { return std::string(ffmpeg::testing::kSystemFFmpeg); };
      o.FFAudio = ai::FFAudio;
    }
    o.CacheDir = tmp_.Join("cache");
    o.Logf = [this](const std::string& line) {
      std::lock_guard lock(mu_);
      logs_.push_back(line);
    };
    service_ = Service::New(std::move(o));
    ASSERT_TRUE(sched_->Start(kCtx));
  }

  library::Item Add(const std::string& name, const std::string& data, double duration) {
    std::string path = tmp_.Join(name);
    if (!data.empty()) testutil::WriteFile(path, data);
    auto r = library::Ingest(*lib_, kCtx, path, {});
    EXPECT_TRUE(r) << r.error().Message();
    if (!r) return {};
    if (duration > 0) {
      EXPECT_TRUE(library::SetProbe(*lib_, kCtx, r->Item.ID, library::Media{.Duration = duration},
                                    "{\"format\":{}}"));
      r->Item.Duration = duration;
    }
    return r->Item;
  }

  Params For(const library::Item& item) { return Params{.Library = lib_->ID(), .Item = item.ID}; }

  // Submits the job and waits (bounded) for it to end.
  jobs::Job Run(std::string_view kind, const Params& p) {
    auto id = service_->Submit(kCtx, kind, p);
    EXPECT_TRUE(id) << id.error().Message();
    if (!id) return {};
    return WaitFor(*id);
  }

  // Waits (bounded) for the job to end.
  jobs::Job WaitFor(const std::string& id) { return log_.WaitEnded(id, 60s); }

  std::optional<library::Text> Stored(const library::Item& item) {
    auto t = library::ItemText(*lib_, kCtx, item.ID, kTextKind);
    EXPECT_TRUE(t);
    return t ? *t : std::nullopt;
  }

  void SetTranscript(const library::Item& item, const Doc& d) {
    ASSERT_TRUE(library::SetText(*lib_, kCtx, item.ID, d.Stored()));
  }

  static std::string Code(const jobs::Job& j) { return j.Err ? j.Err->Code : ""; }

  testutil::TempDir tmp_;
  library::LibraryPtr lib_;
  jobs::MemStore store_;
  core::Bus bus_;
  std::unique_ptr<jobs::Sched> sched_;
  std::shared_ptr<FakeEngine> engine_ = std::make_shared<FakeEngine>();
  Models models_;
  std::unique_ptr<Service> service_;
  core::Unsubscribe ended_sub_;
  std::mutex mu_;
  jobs::jobtest::UpdateLog log_;
  std::vector<Ended> ended_;
  std::vector<std::string> logs_;
};

TEST_F(ServiceTest, MakeSendsStretchesAndStoresTheLines) {
  Start();
  auto item = Add("talk.wav", "RIFF", 300);
  auto p = For(item);
  p.Anyway = true;
  p.Language = "auto";
  jobs::Job job = Run(kMake, p);
  ASSERT_EQ(job.State, "succeeded") << Code(job);
  EXPECT_EQ(job.Kind, "transcript.make");
  EXPECT_EQ(job.Lane, "gpu");
  EXPECT_EQ(job.Priority, 10);
  EXPECT_EQ(job.Title, "Transcribe");
  EXPECT_EQ(engine_->Calls(), (std::vector<std::string>{"transcribe 0+120 auto",
                                                        "transcribe 120+120 auto",
                                                        "transcribe 240+60 auto"}));
  auto result = core::ParseJSON(job.Result);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["lines"], 3);
  EXPECT_TRUE(result->contains("seconds"));
  auto t = Stored(item);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ModelFP, "speech@1");
  EXPECT_EQ(t->Lang, "en");  // the language the engine reported
  EXPECT_EQ(t->Content, "Words at 0.\nWords at 120.\nWords at 240.");
  std::lock_guard lock(mu_);
  ASSERT_EQ(ended_.size(), 1u);
  EXPECT_EQ(ended_[0].Kind, "transcript.make");
  EXPECT_EQ(ended_[0].Item, item.ID);
  EXPECT_EQ(ended_[0].Code, "");
  EXPECT_FALSE(service_->RunningOf(lib_->ID(), item.ID));
}

TEST_F(ServiceTest, AShortLastStretchJoinsTheOneBefore) {
  Start();
  auto item = Add("short.wav", "RIFF", 120.5);
  auto p = For(item);
  p.Anyway = true;
  ASSERT_EQ(Run(kMake, p).State, "succeeded");
  EXPECT_EQ(engine_->Calls(), (std::vector<std::string>{"transcribe 0+120.5 "}));
}

TEST_F(ServiceTest, MakeKeepsTheUsersTranscriptUnlessReplacing) {
  Start();
  auto item = Add("memo.wav", "RIFF", 30);
  SetTranscript(item, Doc{.Cues = {{0, 5, "My own words."}}, .ModelFP = "user"});
  auto p = For(item);
  p.Anyway = true;
  jobs::Job job = Run(kMake, p);
  EXPECT_EQ(job.State, "failed");
  EXPECT_EQ(Code(job), "transcript_by_user");
  EXPECT_EQ(Stored(item)->Content, "My own words.");
  {
    std::lock_guard lock(mu_);
    ASSERT_EQ(ended_.size(), 1u);
    EXPECT_EQ(ended_[0].Code, "transcript_by_user");
    EXPECT_EQ(ended_[0].Err, "The transcript has corrections");
  }
  p.Replace = true;
  ASSERT_EQ(Run(kMake, p).State, "succeeded");
  EXPECT_EQ(Stored(item)->Content, "Words at 0.");
}

TEST_F(ServiceTest, SpeechGateStopsSilentItems) {
  Start();
  auto item = Add("quiet.wav", "RIFF", 60);
  engine_->speech = {.duration = 60, .regions = {{1, 2, 0.5}}, .strongSeconds = 1.9};
  jobs::Job job = Run(kMake, For(item));
  EXPECT_EQ(Code(job), "no_speech");
  auto speech = library::ItemSpeech(*lib_, kCtx, item.ID);
  ASSERT_TRUE(speech && *speech);
  EXPECT_EQ((*speech)->State, "none");
  EXPECT_EQ((*speech)->ModelFP, "sa1-g15");
}

TEST_F(ServiceTest, SpeechWindowsGoToTheSpeechModel) {
  Start();
  auto item = Add("talk2.wav", "RIFF", 600);
  engine_->speech = {.duration = 600, .regions = {{10, 20, 0.9}, {22, 30, 0.9}, {400, 410, 0.9}},
                     .strongSeconds = 25};
  ASSERT_EQ(Run(kMake, For(item)).State, "succeeded");
  auto calls = engine_->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "transcribe 10+20 ");
  EXPECT_EQ(calls[2], "transcribe 400+10 ");
}

TEST_F(ServiceTest, VideoWithoutSoundThroughFFmpeg) {
  Start(/*with_ffmpeg=*/true);
  std::string path = tmp_.Join("silent.mkv");
  ASSERT_EQ(ffmpeg::testing::MakeMedia({"-f", "lavfi", "-i",
                                        "testsrc=size=64x48:rate=5:duration=1", "-c:v",
                                        "mpeg4", "file:" + path}),
            "");
  auto item = Add("silent.mkv", "", 1);
  ASSERT_EQ(item.Kind, "video");
  jobs::Job job = Run(kMake, For(item));
  EXPECT_EQ(Code(job), "no_speech");
  EXPECT_EQ(job.Err->Message, "No speech found");
  auto speech = library::ItemSpeech(*lib_, kCtx, item.ID);
  ASSERT_TRUE(speech && *speech);
  EXPECT_EQ((*speech)->State, "no_audio");
  EXPECT_TRUE(engine_->Calls().empty());
  EXPECT_FALSE(std::filesystem::exists(tmp_.Join("cache/transcript-work/" + job.ID)));
}

TEST_F(ServiceTest, AlignKeepsTheUsersEdit) {
  models_.AlignerReady = true;
  Start();
  auto item = Add("aligned.wav", "RIFF", 20);
  SetTranscript(item, Doc{.Cues = {{0, 5, "Hello there."}}, .ModelFP = "speech@1"});
  engine_->words = {{"hello", 1, 1.5}, {"there", 1.6, 2}};
  // The user edits the line while every attempt runs.
  int edits = 0;
  engine_->during_align = [&] {
    SetTranscript(item, Doc{.Cues = {{0, 5, "Hello there, friend " + std::to_string(++edits)}},
                            .ModelFP = "user"});
  };
  jobs::Job job = Run(kAlign, For(item));
  EXPECT_EQ(Code(job), "changed");
  ASSERT_TRUE(job.Err);
  EXPECT_TRUE(job.Err->Retryable);
  EXPECT_EQ(Stored(item)->Content, "Hello there, friend " + std::to_string(edits));
  EXPECT_EQ(Stored(item)->ModelFP, "user");

  engine_->during_align = nullptr;
  job = Run(kAlign, For(item));
  ASSERT_EQ(job.State, "succeeded") << Code(job);
  auto t = Stored(item);
  EXPECT_EQ(t->ModelFP, "user+al1");
  EXPECT_EQ(t->Segments, "[[1,0,2]]");
}

TEST_F(ServiceTest, Chapters) {
  models_.LLMReady = true;
  Start();
  auto item = Add("lecture.wav", "RIFF", 1800);
  Doc d;
  for (int i = 0; i < 180; i++) d.Cues.push_back({i * 10.0, i * 10.0 + 10, "Some words."});
  d.ModelFP = "speech@1";
  SetTranscript(item, d);
  engine_->answer = "Sure! {\"titles\":[\"Intro\",\"Setup\",\"Setup\"]} Done";
  jobs::Job job = Run(kChapters, For(item));
  ASSERT_EQ(job.State, "succeeded") << Code(job);
  auto ch = library::ItemChapters(*lib_, kCtx, item.ID);
  ASSERT_TRUE(ch && *ch);
  EXPECT_EQ((*ch)->ModelFP, "org/llm@abc1234");
  ASSERT_GE((*ch)->List.size(), 2u);
  EXPECT_EQ((*ch)->List[0].Title, "Intro");
  EXPECT_EQ((*ch)->List[1].Title, "Setup");
  EXPECT_EQ(engine_->Calls(), (std::vector<std::string>{"generate org/llm"}));

  engine_->answer = std::string(400, 'x');
  job = Run(kChapters, For(item));
  EXPECT_EQ(Code(job), "bad_answer");
  std::lock_guard lock(mu_);
  ASSERT_FALSE(logs_.empty());
  EXPECT_NE(logs_.back().find(std::string(300, 'x')), std::string::npos);
  EXPECT_EQ(logs_.back().find(std::string(301, 'x')), std::string::npos);
}

TEST_F(ServiceTest, OneJobPerItem) {
  Start();
  auto item = Add("busy.wav", "RIFF", 10);
  auto p = For(item);
  p.Anyway = true;
  std::mutex gate_mu;
  std::condition_variable gate_cv;
  bool entered = false, release = false;
  engine_->during_transcribe = [&] {
    std::unique_lock lock(gate_mu);
    entered = true;
    gate_cv.notify_all();
    gate_cv.wait(lock, [&] { return release; });
  };
  auto make = service_->Submit(kCtx, kMake, p);
  ASSERT_TRUE(make);
  {
    std::unique_lock lock(gate_mu);
    ASSERT_TRUE(gate_cv.wait_for(lock, 30s, [&] { return entered; }));
  }
  auto running = service_->RunningOf(lib_->ID(), item.ID);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->Kind, "transcript.make");
  EXPECT_EQ(running->Job, *make);
  auto chapters = service_->Submit(kCtx, kChapters, p);
  ASSERT_TRUE(chapters);
  EXPECT_EQ(*chapters, *make);
  {
    std::lock_guard lock(gate_mu);
    release = true;
  }
  gate_cv.notify_all();
  EXPECT_EQ(WaitFor(*make).State, "succeeded");
  // The item's next job runs once this one ended.
  jobs::Job next = Run(kChapters, p);
  EXPECT_NE(next.ID, *make);
  EXPECT_EQ(next.State, "succeeded");
}

// A job can end before Submit gets its id back, its own updates having made
// and removed the item's entry meanwhile: no entry may stay behind, or every
// later Submit for the item would answer with the dead job.
TEST_F(ServiceTest, AJobOverBeforeSubmitReturnsLeavesNoEntry) {
  class EndingScheduler : public jobs::jobtest::NullScheduler {
   public:
    explicit EndingScheduler(core::Bus* bus) : bus_(bus) {}
    core::Result<std::string> Submit(const core::Context&, const jobs::Spec& spec) override {
      jobs::Updated u;
      u.Job.ID = "job" + std::to_string(++n_);
      u.Job.Kind = spec.Kind;
      u.Job.Params = spec.Params;
      for (std::string_view state : {jobs::kQueued, jobs::kFailed}) {
        u.Job.State = std::string(state);
        bus_->Publish(u);
      }
      return u.Job.ID;
    }

   private:
    core::Bus* bus_;
    int n_ = 0;
  } sched(&bus_);
  Options o;
  o.Sched = &sched;
  o.Bus = &bus_;
  o.CacheDir = tmp_.Join("cache-ending");
  auto service = Service::New(std::move(o));
  const Params p{.Library = "lib", .Item = "item"};
  EXPECT_EQ(service->Submit(kCtx, kMake, p).value_or(""), "job1");
  EXPECT_FALSE(service->RunningOf("lib", "item"));
  EXPECT_EQ(service->Submit(kCtx, kMake, p).value_or(""), "job2");
}

#ifdef LUMBRA_STANDIN
// The make job through the typed client and a supervisor to the stand-in
// engine, whose request log shows the stretches sent.
TEST_F(ServiceTest, MakeThroughTheStandInEngine) {
  const std::string canned =
      R"({"methods": {"stt.transcribe": [{"result": {"model": "m", "text": "Hello.",)"
      R"( "language": "en", "segments": [{"start": 1, "end": 3, "text": "Hello there."}],)"
      R"( "audioSeconds": 120, "seconds": 0.1, "rtf": 0.01}}]}})";
  testutil::WriteFile(tmp_.Join("canned.json"), canned);
  engine::Config cfg;
  cfg.Bin = LUMBRA_STANDIN;
  // The timers stay still: the test needs none to fire.
  cfg.Clock = std::make_shared<engine::FakeClock>();
  cfg.StatsEvery = engine::Duration(-1);
  cfg.Env = {"LUMBRA_STANDIN_LOG=" + tmp_.Join("requests.log"),
             "LUMBRA_STANDIN_DATA=" + tmp_.Join("canned.json")};
  cfg.Logf = [](const std::string&) {};
  cfg.Log = [](const core::LogEntry&) {};
  std::unique_ptr<engine::Supervisor> sup = engine::NewSupervisor(cfg);
  ASSERT_TRUE(sup->Start(kCtx));
  engine_ = nullptr;
  std::shared_ptr<const Engine> real =
      std::make_shared<ClientEngine>(engine::Client{.Sup = sup.get()});
  Start();
  // The service asks for its engine at each job.
  auto item = Add("standin.wav", "RIFF", 300);
  auto p = For(item);
  p.Anyway = true;
  Options o;
  o.Libraries = [this](std::string_view id) {
    return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
  };
  o.Sched = sched_.get();
  o.Bus = &bus_;
  o.Engine = [real] { return real; };
  o.Models = [this] { return models_; };
  service_ = Service::New(std::move(o));
  jobs::Job job = Run(kMake, p);
  ASSERT_EQ(job.State, "succeeded") << (job.Err ? job.Err->Message : "");
  auto result = core::ParseJSON(job.Result);
  ASSERT_TRUE(result);
  EXPECT_EQ((*result)["lines"], 3);
  auto t = Stored(item);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->ModelFP, "speech@1");
  std::string log = testutil::ReadFile(tmp_.Join("requests.log"));
  std::vector<std::string> windows;
  for (size_t at = log.find("stt.transcribe"); at != std::string::npos;
       at = log.find("stt.transcribe", at + 1)) {
    size_t line_end = log.find('\n', at);
    std::string line = log.substr(at, line_end - at);
    auto start = line.find("\"start\":");
    auto dur = line.find("\"duration\":");
    ASSERT_NE(dur, std::string::npos) << line;
    // A start of 0 may be left out of the request.
    std::string from = start == std::string::npos
                           ? "0"
                           : line.substr(start + 8, line.find_first_of(",}", start) - start - 8);
    windows.push_back(from + "+" +
                      line.substr(dur + 11, line.find_first_of(",}", dur) - dur - 11));
  }
  EXPECT_EQ(windows, (std::vector<std::string>{"0+120", "120+120", "240+60"}));
  (void)sched_->Close();
  sup->Stop();
}
#endif

TEST_F(ServiceTest, WithoutEngineOrModels) {
  engine_ = nullptr;
  Start();
  auto item = Add("none.wav", "RIFF", 10);
  auto p = For(item);
  p.Anyway = true;
  EXPECT_EQ(Code(Run(kMake, p)), "engine_unavailable");
  models_.STTReady = false;
  EXPECT_EQ(Code(Run(kMake, p)), "model_not_downloaded");
  EXPECT_EQ(Code(Run(kAlign, p)), "model_not_downloaded");
  EXPECT_EQ(Code(Run(kChapters, p)), "no_transcript");
  p.Library = "elsewhere";
  EXPECT_EQ(Code(Run(kMake, p)), "library_closed");
}

}  // namespace
}  // namespace lumbra::transcript
