// Transcripts: cutting the speech engine's segments into lines (Split),
// storing and reading back (Stored, FromText), grouping for the aligner
// (AlignWindows) and laying its words over the lines (ApplyWords), on a
// made-up 3-hour transcript of 3,000 lines and 30,000 words; beside Split,
// ICU's sentence break iterator over the same text. Then the WAV reader on
// 1 GB (LUMBRA_BENCH_WAV_MB) of 24-bit stereo from a file and from a pipe,
// beside libsndfile's sf_readf_float on the file (MB/s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/fd.h"
#include "dsp/wav/wav.h"
#include "scratch.h"
#include "transcript/doc.h"

#ifdef LUMBRA_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace {

using namespace lumbra;
namespace proto = engine::protocol;

constexpr int kCues = 3000;
constexpr int kWordsPerCue = 10;
constexpr double kCueSeconds = 3.6;  // 3,000 lines over 3 hours

const char* const kWords[] = {"the",   "river", "morning", "station", "quietly", "under",
                              "bright", "paper", "window",  "seven",   "garden",  "Dr."};

std::string Sentence(int n) {
  std::string s;
  for (int w = 0; w < kWordsPerCue; w++) {
    if (w > 0) s += ' ';
    s += kWords[(n * 7 + w * 3) % 12];
  }
  return s + (n % 3 == 0 ? "!" : ".");
}

// The engine's segments: two lines' worth each.
const std::vector<proto::Segment>& Segments() {
  static const std::vector<proto::Segment> segs = [] {
    std::vector<proto::Segment> out;
    for (int i = 0; i < kCues; i += 2) {
      out.push_back({i * kCueSeconds, (i + 2) * kCueSeconds,
                     Sentence(i) + " " + Sentence(i + 1)});
    }
    return out;
  }();
  return segs;
}

const transcript::Doc& Made() {
  static const transcript::Doc doc = [] {
    transcript::Doc d{.Lang = "en", .ModelFP = "speech@1"};
    for (int i = 0; i < kCues; i++) {
      d.Cues.push_back({i * kCueSeconds, (i + 1) * kCueSeconds, Sentence(i)});
    }
    return d;
  }();
  return doc;
}

void BM_Split(benchmark::State& state) {
  size_t cues = 0;
  for (auto _ : state) cues = transcript::Split(Segments()).size();
  state.counters["cues"] = double(cues);
}
BENCHMARK(BM_Split)->Unit(benchmark::kMillisecond);

void BM_ICUSentenceBreak(benchmark::State& state) {
  std::string text;
  for (const auto& s : Segments()) text += s.text + " ";
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status));
  if (U_FAILURE(status)) {
    state.SkipWithError("no sentence iterator");
    return;
  }
  size_t breaks = 0;
  for (auto _ : state) {
    it->setText(u);
    breaks = 0;
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) breaks++;
  }
  state.counters["sentences"] = double(breaks);
}
BENCHMARK(BM_ICUSentenceBreak)->Unit(benchmark::kMillisecond);

void BM_Stored(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Made().Stored());
}
BENCHMARK(BM_Stored)->Unit(benchmark::kMillisecond);

void BM_FromText(benchmark::State& state) {
  const library::Text t = Made().Stored();
  for (auto _ : state) benchmark::DoNotOptimize(transcript::Doc::FromText(t, 10800));
}
BENCHMARK(BM_FromText)->Unit(benchmark::kMillisecond);

void BM_AlignWindows(benchmark::State& state) {
  size_t n = 0;
  for (auto _ : state) n = Made().AlignWindows().size();
  state.counters["windows"] = double(n);
}
BENCHMARK(BM_AlignWindows)->Unit(benchmark::kMillisecond);

void BM_ApplyWords(benchmark::State& state) {
  const auto windows = Made().AlignWindows();
  // The aligner's words of each window: the lines' words, evenly timed.
  std::vector<std::vector<proto::Word>> words;
  for (const auto& w : windows) {
    std::vector<proto::Word> ws;
    std::string word;
    double t = w.Start;
    for (char c : w.Text + " ") {
      if (c == ' ') {
        if (!word.empty()) ws.push_back({word, t, t + 0.3});
        word.clear();
        t += 0.36;
      } else {
        word += c;
      }
    }
    words.push_back(std::move(ws));
  }
  int timed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    transcript::Doc d = Made();
    state.ResumeTiming();
    timed = 0;
    for (size_t i = 0; i < windows.size(); i++) timed += d.ApplyWords(windows[i], words[i]);
  }
  state.counters["timed"] = timed;
}
BENCHMARK(BM_ApplyWords)->Unit(benchmark::kMillisecond);

// The sound: 24-bit stereo at 48 kHz, made once.
struct Sound {
  bench::Scratch scratch{"transcript"};
  std::string path;
  int64_t bytes = 0;
};

const Sound& TestSound() {
  static const Sound* s = [] {
    auto* snd = new Sound;
    int64_t mb = 1024;
    if (const char* v = std::getenv("LUMBRA_BENCH_WAV_MB")) mb = std::atoll(v);
    const uint32_t data = uint32_t(mb * 1024 * 1024 / 6 * 6);
    snd->path = snd->scratch.Dir() + "/sound.wav";
    std::string head = "RIFF";
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; i++) head += char((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](uint16_t v) { head += char(v & 0xFF), head += char(v >> 8); };
    put32(36 + data);
    head += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(48000);
    put32(48000 * 6);
    put16(6);
    put16(24);
    head += "data";
    put32(data);
    core::UniqueFD fd(::open(snd->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    (void)!::write(fd.get(), head.data(), head.size());
    std::vector<char> block(6 << 20);
    for (size_t i = 0; i < block.size(); i++) block[i] = char(i * 2654435761u >> 13);
    for (int64_t left = data; left > 0;) {
      size_t n = size_t(std::min<int64_t>(left, int64_t(block.size())));
      (void)!::write(fd.get(), block.data(), n);
      left -= int64_t(n);
    }
    snd->bytes = data;
    return snd;
  }();
  return *s;
}

int64_t ReadAll(std::unique_ptr<dsp::wav::Source> src, benchmark::State& state) {
  auto r = dsp::wav::Reader::New(std::move(src));
  if (!r) {
    state.SkipWithError(r.error().Message().c_str());
    return 0;
  }
  std::vector<float> buf(64 * 1024);
  int64_t samples = 0;
  for (;;) {
    auto n = (*r)->Read(buf);
    if (!n || *n == 0) break;
    samples += int64_t(*n);
  }
  return samples;
}

void BM_WavFile(benchmark::State& state) {
  const Sound& snd = TestSound();
  for (auto _ : state) {
    core::UniqueFD fd(::open(snd.path.c_str(), O_RDONLY));
    benchmark::DoNotOptimize(ReadAll(std::make_unique<dsp::wav::FDSource>(fd.get()), state));
  }
  state.SetBytesProcessed(state.iterations() * snd.bytes);
}
BENCHMARK(BM_WavFile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WavPipe(benchmark::State& state) {
  const Sound& snd = TestSound();
  for (auto _ : state) {
    int p[2];
    if (::pipe(p) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    core::UniqueFD rd(p[0]);
    std::thread writer([w = p[1], &snd] {
      core::UniqueFD wr(w);
      core::UniqueFD in(::open(snd.path.c_str(), O_RDONLY));
      std::vector<char> buf(1 << 20);
      for (;;) {
        ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n <= 0) break;
        for (ssize_t off = 0; off < n;) {
          ssize_t m = ::write(wr.get(), buf.data() + off, size_t(n - off));
          if (m <= 0) return;
          off += m;
        }
      }
    });
    benchmark::DoNotOptimize(ReadAll(std::make_unique<dsp::wav::FDSource>(rd.get()), state));
    rd.reset();
    writer.join();
  }
  state.SetBytesProcessed(state.iterations() * snd.bytes);
}
BENCHMARK(BM_WavPipe)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef LUMBRA_HAVE_SNDFILE
void BM_SndfileFile(benchmark::State& state) {
  const Sound& snd = TestSound();
  for (auto _ : state) {
    SF_INFO info{};
    SNDFILE* f = sf_open(snd.path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
      state.SkipWithError("sf_open");
      return;
    }
    std::vector<float> buf(64 * 1024);
    sf_count_t frames = 0;
    for (;;) {
      sf_count_t n = sf_readf_float(f, buf.data(), sf_count_t(buf.size()) / info.channels);
      if (n <= 0) break;
      frames += n;
    }
    sf_close(f);
    benchmark::DoNotOptimize(frames);
  }
  state.SetBytesProcessed(state.iterations() * snd.bytes);
}
BENCHMARK(BM_SndfileFile)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
