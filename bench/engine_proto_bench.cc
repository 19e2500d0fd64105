// The engine protocol: an embedding answer of 256 vectors of 768 floats
// (1 MB of floats) written and read through the catalogue's records, beside
// bare nlohmann with float arrays and beside OpenSSL's Base64 of the same
// bytes; and "engine.stats" round trips against the stand-in engine, beside
// `cat` echoing the same lines.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/protocol/codec.h"
#include "engine/protocol/embed.h"
#include "engine/protocol/framing.h"
#include "engine/standin/launch.h"

namespace {

namespace p = lumbra::engine::protocol;
namespace standin = lumbra::engine::standin;

constexpr int kVectors = 256;
constexpr int kDims = 768;

std::vector<std::vector<float>> Floats() {
  std::mt19937 rng(7);
  std::normal_distribution<float> d;
  std::vector<std::vector<float>> out(kVectors, std::vector<float>(kDims));
  for (auto& v : out) {
    for (auto& x : v) x = d(rng);
  }
  return out;
}

p::EmbedResult Result() {
  p::EmbedResult r;
  r.model = "embedding-model";
  r.dims = kDims;
  r.seconds = 0.123;
  for (auto& v : Floats()) r.items.push_back(p::EmbedOutput{p::Vector(std::move(v)), std::nullopt});
  return r;
}

void BM_EmbedResultEncode(benchmark::State& state) {
  p::EmbedResult r = Result();
  size_t bytes = 0;
  for (auto _ : state) {
    auto text = p::EncodeRecord(r);
    bytes = text->size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["line_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * kVectors * kDims * 4);
}
BENCHMARK(BM_EmbedResultEncode)->Unit(benchmark::kMillisecond);

void BM_EmbedResultDecode(benchmark::State& state) {
  std::string text = *p::EncodeRecord(Result());
  for (auto _ : state) {
    auto r = p::ParseRecord<p::EmbedResult>(text);
    if (!r) state.SkipWithError(r.error().Message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * kVectors * kDims * 4);
}
BENCHMARK(BM_EmbedResultDecode)->Unit(benchmark::kMillisecond);

// The same answer with each vector as a JSON array of numbers.
nlohmann::json BareJson() {
  nlohmann::json items = nlohmann::json::array();
  for (auto& v : Floats()) items.push_back({{"vector", v}});
  return {{"model", "embedding-model"}, {"dims", kDims}, {"items", items}, {"seconds", 0.123}};
}

void BM_BareNlohmannEncode(benchmark::State& state) {
  nlohmann::json j = BareJson();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = j.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["line_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(state.iterations() * kVectors * kDims * 4);
}
BENCHMARK(BM_BareNlohmannEncode)->Unit(benchmark::kMillisecond);

void BM_BareNlohmannDecode(benchmark::State& state) {
  std::string text = BareJson().dump();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    std::vector<std::vector<float>> out;
    out.reserve(kVectors);
    for (const auto& item : j["items"]) out.push_back(item["vector"].get<std::vector<float>>());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * kVectors * kDims * 4);
}
BENCHMARK(BM_BareNlohmannDecode)->Unit(benchmark::kMillisecond);

// Base64 alone, vector by vector: ours and OpenSSL's.
void BM_Base64Ours(benchmark::State& state) {
  auto floats = Floats();
  std::vector<p::Vector> vectors;
  for (auto& v : floats) vectors.emplace_back(v);
  for (auto _ : state) {
    for (const auto& v : vectors) {
      std::string text = v.Base64();
      auto back = p::Vector::FromBase64(text);
      benchmark::DoNotOptimize(back);
    }
  }
  state.SetBytesProcessed(state.iterations() * kVectors * kDims * 4);
}
BENCHMARK(BM_Base64Ours)->Unit(benchmark::kMillisecond);

void BM_Base64OpenSSL(benchmark::State& state) {
  auto floats = Floats();
  const int raw = kDims * 4;
  std::string text(4 * ((raw + 2) / 3) + 1, '\0');
  std::vector<unsigned char> back(raw + 3);
  for (auto _ : state) {
    for (const auto& v : floats) {
      int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                              reinterpret_cast<const unsigned char*>(v.data()), raw);
      int m = EVP_DecodeBlock(back.data(), reinterpret_cast<const unsigned char*>(text.data()), n);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetBytesProcessed(state.iterations() * kVectors * kDims * 4);
}
BENCHMARK(BM_Base64OpenSSL)->Unit(benchmark::kMillisecond);

// Round trips of one line through a child; reports p50 and p99.
void RoundTrips(benchmark::State& state, const std::string& program,
                const std::vector<std::string>& args, bool hello) {
  auto child = standin::Child::Start(program, args, {}, "/dev/null");
  if (!child) {
    state.SkipWithError(child.error().Message().c_str());
    return;
  }
  p::LineReader reader((*child)->out_fd());
  if (hello) {
    (*child)->Write(R"({"id":"h","method":"engine.hello","params":{"protocol":2,"app":"bench","role":"gpu"}})"
                    "\n");
    auto line = reader.Next(10000);
    if (!line || !*line) {
      state.SkipWithError("no hello answer");
      return;
    }
  }
  const std::string request = "{\"id\":\"s\",\"method\":\"engine.stats\"}\n";
  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    (*child)->Write(request);
    auto line = reader.Next(10000);
    if (!line || !*line) {
      state.SkipWithError("no answer");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  if (!micros.empty()) {
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  state.SetItemsProcessed(state.iterations());
  (*child)->Wait();
}

void BM_StatsRoundTripStandin(benchmark::State& state) {
  RoundTrips(state, standin::StandinPath(), {"--role", "gpu"}, true);
}
BENCHMARK(BM_StatsRoundTripStandin)->UseRealTime();

void BM_StatsRoundTripCat(benchmark::State& state) { RoundTrips(state, "cat", {}, false); }
BENCHMARK(BM_StatsRoundTripCat)->UseRealTime();

}  // namespace
