#include "transcript/service.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/log.h"
#include "engine/gate.h"
#include "engine/proto/proto.h"
#include "ffmpeg/tool.h"
#include "jobs/params.h"
#include "library/catalogue/item_rows.h"
#include "library/derived/ai_runs.h"
#include "library/derived/chapters.h"
#include "library/derived/texts.h"
#include "transcript/chapters.h"
#include "transcript/runes_internal.h"

namespace lumbra::transcript {

namespace proto = engine::protocol;

namespace {

constexpr jobs::Priority kPriority = 10;
constexpr double kStretch = 120;
constexpr size_t kAnswerLogLimit = 300;
constexpr size_t kEndedEarlyLimit = 64;

core::Error Fail(std::string_view code, std::string message, bool retryable = false) {
  return jobs::JobError(code, std::move(message), retryable).AsError();
}

std::string Key(std::string_view library, std::string_view item) {
  return std::string(library) + "/" + std::string(item);
}

std::string Title(std::string_view kind) {
  if (kind == kMake) return "Transcribe";
  if (kind == kAlign) return "Time the transcript";
  if (kind == kChapters) return "Chapters";
  return "";
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string ResultJSON(int64_t lines, int64_t aligned, int64_t chapters, double seconds) {
  core::Json j = core::Json::object();
  if (lines != 0) j["lines"] = lines;
  if (aligned != 0) j["aligned"] = aligned;
  if (chapters != 0) j["chapters"] = chapters;
  j["seconds"] = seconds;
  return core::EncodeJSON(j);
}

bool Done(const core::Context& ctx) { return ctx.Err().has_value(); }

// The text trimmed and cut to its first n code points.
std::string Trimmed(std::string_view text, size_t n) {
  const std::u32string r = internal::Decode(internal::Trim(text));
  return internal::Encode(std::u32string_view(r).substr(0, std::min(n, r.size())));
}

// Failures of reading a source's sound as the job sees them: no sound
// track, a cancellation and a deadline stay; anything else is
// "unsupported_media".
core::Error Unreadable(const core::Error& err) {
  if (err.Is(ffmpeg::ErrNoAudio) || err.Is(core::ErrCancelled) ||
      err.Is(core::ErrDeadlineExceeded)) {
    return err;
  }
  return Fail("unsupported_media", err.Message());
}

bool HasCode(const core::Error& err, std::string_view code) {
  const auto* je = core::As<jobs::Error>(err);
  return je != nullptr && je->Code == code;
}

}  // namespace

// ClientEngine ----------------------------------------------------------------

core::Result<proto::SpeechResult> ClientEngine::Speech(const core::Context& ctx,
                                                       const engine::Call& call,
                                                       const proto::SpeechParams& p) const {
  return client_.Speech(ctx, call, p);
}
core::Result<proto::TranscribeResult> ClientEngine::Transcribe(
    const core::Context& ctx, const engine::Call& call, const proto::TranscribeParams& p) const {
  return client_.Transcribe(ctx, call, p);
}
core::Result<proto::AlignResult> ClientEngine::Align(const core::Context& ctx,
                                                     const engine::Call& call,
                                                     const proto::AlignParams& p) const {
  return client_.Align(ctx, call, p);
}
core::Result<proto::LLMGenerateResult> ClientEngine::Generate(
    const core::Context& ctx, const engine::Call& call, const proto::LLMGenerateParams& p,
    std::function<void(std::string_view)> token) const {
  return client_.Generate(ctx, call, p, std::move(token));
}

// Params ------------------------------------------------------------------------

core::Result<void> ReadParams(const core::Json& obj, Params& out) {
  if (obj.is_null()) return {};
  for (auto [key, field] : {std::pair{"library", &out.Library}, std::pair{"item", &out.Item},
                            std::pair{"language", &out.Language}}) {
    if (auto ok = jobs::ReadField(obj, key, *field); !ok) return ok;
  }
  for (auto [key, field] : {std::pair{"replace", &out.Replace}, std::pair{"rough", &out.Rough},
                            std::pair{"anyway", &out.Anyway}}) {
    if (auto ok = jobs::ReadField(obj, key, *field); !ok) return ok;
  }
  return {};
}

std::string ToJSON(const Params& p) {
  core::Json j = core::Json::object();
  j["library"] = p.Library;
  j["item"] = p.Item;
  if (!p.Language.empty()) j["language"] = p.Language;
  if (p.Replace) j["replace"] = true;
  if (p.Rough) j["rough"] = true;
  if (p.Anyway) j["anyway"] = true;
  return core::EncodeJSON(j);
}

// Service ---------------------------------------------------------------------

struct Service::Opened {
  Params params;
  library::LibraryPtr lib;
  library::Item item;
};

Service::Service(Options opts) : opts_(std::move(opts)) {
  if (!opts_.Logf) {
    opts_.Logf = [](const std::string& line) { core::LogFrom("transcript", "info", line); };
  }
}

std::unique_ptr<Service> Service::New(Options opts) {
  std::unique_ptr<Service> s(new Service(std::move(opts)));
  if (!s->opts_.CacheDir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(s->opts_.CacheDir + "/transcript-work", ec);
  }
  using Run = core::Result<std::string> (Service::*)(const core::Context&, const jobs::Job&,
                                                     const jobs::ProgressFunc&);
  if (s->opts_.Sched != nullptr) {
    for (auto [kind, run] : {std::pair<std::string_view, Run>{kMake, &Service::RunMake},
                             std::pair<std::string_view, Run>{kAlign, &Service::RunAlign},
                             std::pair<std::string_view, Run>{kChapters, &Service::RunChapters}}) {
      Service* self = s.get();
      s->opts_.Sched->Register(
          kind, std::make_shared<jobs::ExecutorFunc>(
                    [self, run](const core::Context& ctx, const jobs::Job& job,
                                const jobs::ProgressFunc& progress, const jobs::ChunkFunc&) {
                      return (self->*run)(ctx, job, progress);
                    }));
    }
  }
  if (s->opts_.Bus != nullptr) {
    Service* self = s.get();
    s->unsubscribe_ = s->opts_.Bus->Subscribe(
        [self](const core::Event& ev) {
          const auto* u = dynamic_cast<const jobs::Updated*>(&ev);
          if (u != nullptr && u->Chunk.empty()) self->Updated(u->Job);
        },
        {"job.updated"});
  }
  return s;
}

Service::~Service() {
  if (unsubscribe_) unsubscribe_();
}

void Service::Log(const std::string& line) const { opts_.Logf(line); }

core::Result<std::string> Service::Submit(const core::Context& ctx, std::string_view kind,
                                          const Params& params) {
  const std::string key = Key(params.Library, params.Item);
  {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(key); it != running_.end()) return it->second.Job;
  }
  jobs::Spec spec{.Kind = std::string(kind),
                  .Lane = std::string(jobs::kLaneGPU),
                  .Priority = kPriority,
                  .Params = ToJSON(params),
                  .Title = Title(kind),
                  .Owner = "library:" + params.Library,
                  .MaxAttempts = 2,
                  .Idempotent = true};
  auto id = opts_.Sched->Submit(ctx, spec);
  if (!id) return id;
  std::lock_guard lock(mu_);
  if (auto it = std::find(ended_early_.begin(), ended_early_.end(), *id);
      it != ended_early_.end()) {
    ended_early_.erase(it);
  } else if (!running_.contains(key)) {
    running_[key] = Running{std::string(kind), *id, jobs::Progress{.Fraction = -1}};
  }
  return id;
}

std::optional<Running> Service::RunningOf(std::string_view library, std::string_view item) const {
  std::lock_guard lock(mu_);
  auto it = running_.find(Key(library, item));
  if (it == running_.end()) return std::nullopt;
  return it->second;
}

void Service::Cancel(const core::Context& ctx, std::string_view library, std::string_view item) {
  auto r = RunningOf(library, item);
  if (r && opts_.Sched != nullptr) (void)opts_.Sched->Cancel(ctx, r->Job);
}

void Service::Updated(const jobs::Job& job) {
  if (job.Kind != kMake && job.Kind != kAlign && job.Kind != kChapters) return;
  auto [params, err] = jobs::Params<Params>(job);
  if (err) return;
  const std::string key = Key(params.Library, params.Item);
  if (!jobs::Terminal(job.State)) {
    std::lock_guard lock(mu_);
    running_[key] = Running{job.Kind, job.ID, job.Progress};
    return;
  }
  {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(key); it != running_.end() && it->second.Job == job.ID) {
      running_.erase(it);
    }
    // Kept even when the job had an entry: its own updates may have made
    // that entry before Submit got back, and Submit must not make it again.
    ended_early_.push_back(job.ID);
    if (ended_early_.size() > kEndedEarlyLimit) ended_early_.pop_front();
  }
  transcript::Ended ev;
  ev.Library = params.Library;
  ev.Item = params.Item;
  ev.Kind = job.Kind;
  ev.Cancelled = job.State == "cancelled";
  if (job.State == "failed" && job.Err) {
    ev.Err = job.Err->Message;
    ev.Code = job.Err->Code;
  }
  core::Publish(opts_.Bus, ev);
}

core::Result<Service::Opened> Service::Open(const core::Context& ctx,
                                            const jobs::Job& job) const {
  auto [params, err] = jobs::Params<Params>(job);
  if (err) return core::Fail(err->AsError());
  library::LibraryPtr lib = opts_.Libraries ? opts_.Libraries(params.Library) : nullptr;
  if (lib == nullptr) return core::Fail(Fail("library_closed", "The library is not open"));
  auto item = library::ItemByID(*lib, ctx, params.Item);
  if (!item) return core::Fail(item.error());
  return Opened{std::move(params), std::move(lib), std::move(*item)};
}

core::Result<std::shared_ptr<const Engine>> Service::EngineOrFail() const {
  std::shared_ptr<const Engine> eng = opts_.Engine ? opts_.Engine() : nullptr;
  if (eng == nullptr) {
    return core::Fail(Fail("engine_unavailable", "The engine is not running", true));
  }
  return eng;
}

core::Result<std::pair<Doc, bool>> Service::Load(const core::Context& ctx,
                                                 library::Library& lib,
                                                 const library::Item& item) const {
  auto text = library::ItemText(lib, ctx, item.ID, kTextKind);
  if (!text) return core::Fail(text.error());
  if (!*text) return std::pair{Doc{}, false};
  Doc d = Doc::FromText(**text, item.Duration).Resplit();
  bool has = std::any_of(d.Cues.begin(), d.Cues.end(),
                         [](const Cue& c) { return !internal::Trim(c.Text).empty(); });
  return std::pair{std::move(d), has};
}

core::Result<void> Service::Save(const core::Context& ctx, library::Library& lib,
                                 std::string_view item, const Doc& doc) const {
  if (auto ok = library::SetText(lib, ctx, item, doc.Stored()); !ok) return ok;
  Reembed(ctx, lib, item);
  return {};
}

void Service::Reembed(const core::Context& ctx, library::Library& lib,
                      std::string_view item) const {
  (void)library::SetAIRuns(
      lib, ctx, item,
      {library::AIRun{.Task = "transcript_embed", .Status = "skipped", .Error = "changed"}});
  if (opts_.Changed) opts_.Changed(lib.ID(), item);
}

namespace {

// What a make job works with beside the service's options.
struct MakeRun {
  const Options& opts;
  const transcript::Engine& eng;
  const Models& models;
  library::Library& lib;
  const library::Item& item;
  std::string source;  // the item's file
  std::string dir;     // the work folder
  const jobs::ProgressFunc& progress;

  bool FFmpegAvailable() const {
    return opts.FFmpeg && opts.FFAudio && !opts.FFmpeg().empty();
  }
  core::Result<std::string> Extract(const core::Context& ctx) const {
    return opts.FFAudio(ctx, opts.FFmpeg(), source, dir);
  }
  void Report(std::string_view stage, double fraction) const {
    if (progress) progress(jobs::Progress{.Stage = std::string(stage), .Fraction = fraction});
  }

  // The speech record and the sound extracted for it (may be empty).
  core::Result<std::pair<speechgate::Detected, std::string>> Detect(
      const core::Context& ctx) const {
    speechgate::LibraryStore store(lib);
    std::optional<core::Error> first;
    if (!FFmpegAvailable() || engine::proto::AVFoundationReads(source)) {
      auto d = speechgate::Detect(ctx, eng, "", nullptr, store, source, item);
      if (d || !(FFmpegAvailable() && HasCode(d.error(), "unsupported_media"))) {
        if (!d) return core::Fail(d.error());
        return std::pair{std::move(*d), std::string()};
      }
      first = d.error();
    }
    auto audio = Extract(ctx);
    if (!audio) {
      if (audio.error().Is(ffmpeg::ErrNoAudio) && item.Kind == "video") {
        speechgate::Detected d{.Speech = {.State = "no_audio",
                                          .ModelFP = std::string(speechgate::kModelFP)}};
        if (auto ok = store.SetSpeech(ctx, item.ID, d.Speech); !ok) d.StoreError = ok.error();
        return std::pair{std::move(d), std::string()};
      }
      return core::Fail(first ? *first : Unreadable(audio.error()));
    }
    auto d = speechgate::Detect(ctx, eng, "", nullptr, store, *audio, item);
    if (!d) return core::Fail(d.error());
    return std::pair{std::move(*d), *audio};
  }

  core::Result<std::vector<proto::Segment>> RunEngine(
      const core::Context& ctx, const std::string& audio, const std::string& language,
      const std::vector<proto::InputWindow>& windows, std::string* reported) const {
    std::vector<proto::Segment> out;
    auto call = [&](std::optional<double> start,
                    std::optional<double> duration) -> core::Result<void> {
      proto::TranscribeParams p;
      p.model = models.STT.Repo;
      p.audio = audio;
      if (!language.empty()) p.language = language;
      if (!item.Name.empty()) p.prompt = item.Name;
      p.start = start;
      p.duration = duration;
      auto r = eng.Transcribe(ctx, engine::Call{}, p);
      if (!r) return core::Fail(r.error());
      if (reported->empty() && !r->language.empty()) *reported = r->language;
      out.insert(out.end(), r->segments.begin(), r->segments.end());
      return {};
    };
    if (!windows.empty()) {
      for (size_t i = 0; i < windows.size(); i++) {
        Report("transcribing", double(i) / double(windows.size()));
        if (auto ok = call(windows[i].start, windows[i].duration); !ok) return core::Fail(ok.error());
      }
    } else if (item.Duration > 0) {
      // Stretches of 120 s; a last stretch shorter than 1 s joins the one
      // before it, so that no speech is left out.
      for (double start = 0; start < item.Duration;) {
        double len = std::min(kStretch, item.Duration - start);
        if (item.Duration - (start + len) < 1) len = item.Duration - start;
        Report("transcribing", start / item.Duration);
        if (auto ok = call(start, len); !ok) return core::Fail(ok.error());
        start += len;
      }
    } else if (auto ok = call(std::nullopt, std::nullopt); !ok) {
      return core::Fail(ok.error());
    }
    return out;
  }

  struct Transcribed {
    std::vector<proto::Segment> segments;
    std::string language;
    std::string audio;
  };

  core::Result<Transcribed> Transcribe(const core::Context& ctx, const std::string& language,
                                       const std::string& given,
                                       const std::vector<proto::InputWindow>& windows) const {
    std::string audio = given;
    if (audio.empty()) {
      if (FFmpegAvailable() && !engine::proto::AVFoundationReads(source)) {
        auto x = Extract(ctx);
        if (!x) {
          if (x.error().Is(ffmpeg::ErrNoAudio)) {
            return core::Fail(Fail("no_speech", "No sound track"));
          }
          return core::Fail(Unreadable(x.error()));
        }
        audio = *x;
      } else {
        audio = source;
      }
    }
    std::string reported;
    auto segs = RunEngine(ctx, audio, language, windows, &reported);
    if (!segs && HasCode(segs.error(), "unsupported_media") && FFmpegAvailable() &&
        given.empty() && audio == source) {
      if (auto x = Extract(ctx)) {
        audio = *x;
        reported.clear();
        segs = RunEngine(ctx, audio, language, windows, &reported);
      }
    }
    if (!segs) return core::Fail(segs.error());
    std::string lang = language.empty() || language == "auto" ? reported : language;
    return Transcribed{std::move(*segs), lang, audio};
  }
};

// Times the doc's lines by the aligner; the number of lines timed.
int AlignDoc(const core::Context& ctx, const Engine& eng, const std::string& audio, Doc& doc,
             const jobs::ProgressFunc& progress, const Models& models,
             const std::function<void(const std::string&)>& log) {
  auto windows = doc.AlignWindows();
  int count = 0;
  for (size_t i = 0; i < windows.size() && !Done(ctx); i++) {
    if (progress) {
      progress(jobs::Progress{.Stage = "aligning",
                              .Fraction = double(i) / double(windows.size())});
    }
    proto::AlignParams p;
    p.model = models.Aligner.Repo;
    p.audio = audio;
    p.text = windows[i].Text;
    if (!doc.Lang.empty()) p.language = doc.Lang;
    p.start = windows[i].Start;
    p.duration = windows[i].Duration;
    auto r = eng.Align(ctx, engine::Call{}, p);
    if (r) {
      count += doc.ApplyWords(windows[i], r->words);
    } else if (!Done(ctx)) {
      log(core::Sprintf("transcript: align %s at %.1f s: %v", audio, windows[i].Start,
                        r.error()));
    }
  }
  return count;
}

}  // namespace

core::Result<std::string> Service::RunMake(const core::Context& ctx, const jobs::Job& job,
                                           const jobs::ProgressFunc& progress) {
  const auto start = std::chrono::steady_clock::now();
  auto opened = Open(ctx, job);
  if (!opened) return core::Fail(opened.error());
  auto& [params, lib, item] = *opened;
  const Models models = opts_.Models ? opts_.Models() : Models{};
  if (!models.STTReady) {
    return core::Fail(Fail("model_not_downloaded", "The speech model is not downloaded"));
  }
  if (!params.Replace) {
    // A transcript that cannot be read might be the user's: the job stops
    // rather than overwrite it.
    auto loaded = Load(ctx, *lib, item);
    if (!loaded) return core::Fail(loaded.error());
    if (loaded->second && loaded->first.ByUser()) {
      return core::Fail(Fail("transcript_by_user", "The transcript has corrections"));
    }
  }
  auto eng = EngineOrFail();
  if (!eng) return core::Fail(eng.error());
  const core::Context pctx = engine::WithPriority(ctx, kPriority);
  std::string dir;
  if (!opts_.CacheDir.empty()) {
    dir = opts_.CacheDir + "/transcript-work/" + job.ID;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return core::Fail(core::Error("transcript: work folder: " + ec.message()));
  }
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};

  MakeRun run{opts_, **eng, models, *lib, item, lib->FilePath(item), dir, progress};
  std::vector<proto::InputWindow> windows;
  std::string extracted;
  if (!params.Anyway) {
    speechgate::LibraryStore store(*lib);
    std::optional<library::Speech> speech = speechgate::Current(pctx, store, item.ID);
    if (!speech) {
      run.Report("listening", -1);
      auto d = run.Detect(pctx);
      if (d) {
        speech = d->first.Speech;
        extracted = d->second;
      } else if (!Done(ctx)) {
        Log(core::Sprintf("transcript: %s: speech: %v (transcribed whole)", item.ID, d.error()));
      }
    }
    if (speech) {
      if (speech->State != "speech") return core::Fail(Fail("no_speech", "No speech found"));
      windows = speechgate::Windows(*speech);
    }
  }
  auto t = run.Transcribe(pctx, params.Language, extracted, windows);
  if (!t) return core::Fail(t.error());
  Doc doc{.Lang = t->language, .Cues = Split(t->segments), .ModelFP = models.TranscriptFP};
  const library::AIRun ran{.Task = "transcript", .ModelFP = models.TranscriptFP, .Status = "ok"};
  if (doc.Cues.empty()) {
    if (auto ok = library::DeleteText(*lib, ctx, item.ID, kTextKind); !ok) {
      return core::Fail(ok.error());
    }
    (void)library::SetAIRuns(*lib, ctx, item.ID, {ran});
    return ResultJSON(0, 0, 0, Since(start));
  }
  int aligned = 0;
  if (models.AlignerReady) {
    aligned = AlignDoc(pctx, **eng, t->audio, doc, progress, models, opts_.Logf);
    if (aligned > 0) doc.ModelFP += "+al1";
  }
  if (auto err = ctx.Err()) return core::Fail(*err);
  if (auto ok = library::SetText(*lib, ctx, item.ID, doc.Stored()); !ok) {
    return core::Fail(ok.error());
  }
  (void)library::SetAIRuns(*lib, ctx, item.ID, {ran});
  Reembed(ctx, *lib, item.ID);
  return ResultJSON(int64_t(doc.Cues.size()), aligned, 0, Since(start));
}

core::Result<std::string> Service::RunAlign(const core::Context& ctx, const jobs::Job& job,
                                            const jobs::ProgressFunc& progress) {
  const auto start = std::chrono::steady_clock::now();
  auto opened = Open(ctx, job);
  if (!opened) return core::Fail(opened.error());
  auto& [params, lib, item] = *opened;
  const Models models = opts_.Models ? opts_.Models() : Models{};
  if (!models.AlignerReady) {
    return core::Fail(
        Fail("model_not_downloaded", "The subtitle timing model is not downloaded"));
  }
  auto loaded = Load(ctx, *lib, item);
  if (!loaded) return core::Fail(loaded.error());
  if (!loaded->second) return core::Fail(Fail("no_transcript", "There is no transcript"));
  Doc doc = std::move(loaded->first);
  auto eng = EngineOrFail();
  if (!eng) return core::Fail(eng.error());
  const core::Context pctx = engine::WithPriority(ctx, kPriority);
  // The stored text as the job found it, to see whether the user edited it
  // meanwhile.
  auto before = library::ItemText(*lib, ctx, item.ID, kTextKind);
  if (!before) return core::Fail(before.error());
  const std::string content = *before ? (*before)->Content : "";
  int aligned = AlignDoc(pctx, **eng, lib->FilePath(item), doc, progress, models, opts_.Logf);
  if (auto err = ctx.Err()) return core::Fail(*err);
  if (aligned == 0) return core::Fail(Fail("align_failed", "The words could not be timed"));
  if (!doc.Aligned()) doc.ModelFP += "+al1";
  auto now = library::ItemText(*lib, ctx, item.ID, kTextKind);
  if (!now) return core::Fail(now.error());
  if (!*now || (*now)->Content != content) {
    return core::Fail(Fail("changed", "The transcript changed meanwhile", true));
  }
  if (auto ok = Save(ctx, *lib, item.ID, doc); !ok) return core::Fail(ok.error());
  return ResultJSON(int64_t(doc.Cues.size()), aligned, 0, Since(start));
}

core::Result<std::string> Service::RunChapters(const core::Context& ctx, const jobs::Job& job,
                                               const jobs::ProgressFunc& progress) {
  const auto start = std::chrono::steady_clock::now();
  auto opened = Open(ctx, job);
  if (!opened) return core::Fail(opened.error());
  auto& [params, lib, item] = *opened;
  auto loaded = Load(ctx, *lib, item);
  if (!loaded) return core::Fail(loaded.error());
  if (!loaded->second) return core::Fail(Fail("no_transcript", "There is no transcript"));
  const Doc& doc = loaded->first;
  if (!params.Replace) {
    auto existing = library::ItemChapters(*lib, ctx, item.ID);
    if (!existing) return core::Fail(existing.error());
    if (*existing && !(*existing)->List.empty() && (*existing)->ByUser()) {
      return core::Fail(Fail("transcript_by_user", "The chapters were written by you"));
    }
  }
  const double end = std::max(item.Duration, doc.Duration());
  const Models models = opts_.Models ? opts_.Models() : Models{};
  library::Chapters out;
  if (params.Rough || !models.LLMReady) {
    out.List = Rough(doc, end);
    out.ModelFP = "rough";
  } else {
    auto eng = EngineOrFail();
    if (!eng) return core::Fail(eng.error());
    if (progress) progress(jobs::Progress{.Stage = "generating", .Fraction = -1});
    auto rough = Rough(doc, end);
    auto req = TitlesRequest(doc, rough, end);
    req.model = models.LLM.Repo;
    auto answer = (*eng)->Generate(engine::WithPriority(ctx, kPriority), engine::Call{}, req,
                                   nullptr);
    if (!answer) return core::Fail(answer.error());
    auto titled = ParseTitles(answer->text, rough);
    if (!titled) {
      Log(core::Sprintf("transcript: chapters of %s: %v: %s", item.ID, titled.error(),
                        Trimmed(answer->text, kAnswerLogLimit)));
      return core::Fail(Fail("bad_answer", "The model's answer had no chapters"));
    }
    out.List = std::move(*titled);
    const std::string& rev = models.LLM.Revision;
    out.ModelFP = models.LLM.Repo + "@" + (rev.size() < 8 ? rev : rev.substr(0, 7));
  }
  if (auto ok = library::SetChapters(*lib, ctx, item.ID, out); !ok) {
    return core::Fail(ok.error());
  }
  return ResultJSON(0, 0, int64_t(out.List.size()), Since(start));
}

}  // namespace lumbra::transcript
