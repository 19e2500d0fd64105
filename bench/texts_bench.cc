// Writes the recognised text (OCR) of 10,000 items, each of its own words in
// English and Chinese, one SetText at a time: texts per second, each write a
// transaction of the text row and its keyword row under the library's lock.
// Beside it, the segmentation of the same texts for the keyword index alone
// (search::SegmentBigrams), the part of each write that is not the database.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "library/derived/texts.h"
#include "library/ingest/ingest.h"
#include "library/library.h"
#include "scratch.h"
#include "search/text.h"

namespace {

using namespace lumbra;

const core::Context kCtx = core::Context::Background();
constexpr int kItems = 10000;

using lumbra::bench::Scratch;

Scratch& scratch() {
  static Scratch s("texts");
  return s;
}

// An OCR text of about 300 bytes, different for each n.
std::string ocrText(int n, int round) {
  static const char* const kWords[] = {"invoice", "total", "receipt", "harbour",
                                       "Station", "page",  "小猫",    "在睡觉",
                                       "红色",    "花朵",  "地铁站",  "出口"};
  std::string out;
  uint32_t seed = 2654435761u * static_cast<uint32_t>(n + 1) + round;
  for (int i = 0; i < 40; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    out += kWords[seed % 12];
    out += (i % 8 == 7) ? "\n" : " ";
  }
  return out + std::to_string(n);
}

struct Fixture {
  std::shared_ptr<library::Library> lib;
  std::vector<std::string> ids;
};

// A library of kItems small items, made once.
Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    const std::string files = scratch().Dir() + "/files";
    std::filesystem::create_directories(files);
    std::vector<std::string> paths;
    for (int i = 0; i < kItems; ++i) {
      std::string path = files + "/note-" + std::to_string(i) + ".txt";
      FILE* fp = std::fopen(path.c_str(), "wb");
      if (fp == nullptr) return out;
      std::string data = "item " + std::to_string(i);
      std::fwrite(data.data(), 1, data.size(), fp);
      std::fclose(fp);
      paths.push_back(path);
    }
    auto lib = library::Create(kCtx, scratch().Dir() + "/Texts.lumbralib",
                               "Texts", {});
    if (!lib) return out;
    for (const auto& r : library::IngestMany(**lib, kCtx, paths, {})) {
      if (!r) return out;
      out.ids.push_back(r->Item.ID);
    }
    out.lib = *lib;
    return out;
  }();
  return f;
}

void BM_SetTextOCR(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.lib || f.ids.size() != kItems) {
    state.SkipWithError("the library could not be made");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> texts;
    for (int i = 0; i < kItems; ++i) texts.push_back(ocrText(i, round));
    ++round;
    state.ResumeTiming();
    for (int i = 0; i < kItems; ++i) {
      auto r = library::SetText(
          *f.lib, kCtx, f.ids[i],
          library::Text{
              .Kind = "ocr", .Content = texts[i], .ModelFP = "vision-ocr1"});
      if (!r) {
        state.SkipWithError(r.error().Message().c_str());
        return;
      }
    }
  }
  state.counters["texts/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kItems,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SetTextOCR)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SegmentBigramsOnly(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < kItems; ++i) texts.push_back(ocrText(i, 0));
  for (auto _ : state) {
    for (const auto& t : texts) {
      benchmark::DoNotOptimize(search::SegmentBigrams(t));
    }
  }
  state.counters["texts/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kItems,
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SegmentBigramsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
