#include "engine/protocol/catalogue.h"

#include <cmath>
#include <map>

#include "engine/protocol/codec.h"
#include "engine/protocol/control.h"
#include "engine/protocol/documents.h"
#include "engine/protocol/embed.h"
#include "engine/protocol/generate.h"
#include "engine/protocol/handshake.h"
#include "engine/protocol/media.h"
#include "engine/protocol/memory.h"
#include "engine/protocol/speech.h"
#include "engine/protocol/tiles.h"
#include "engine/protocol/vision.h"

namespace lumbra::engine::protocol {

namespace {

template <Record T>
core::Result<void> Check(std::string_view text) {
  auto r = ParseRecord<T>(text);
  if (!r) return core::Fail(r.error());
  return {};
}

template <Record T>
std::string Zero() {
  auto text = EncodeRecord(T{});
  return text ? *text : "{}";
}

template <Record T>
const RecordType* Type(std::string_view name) {
  static const RecordType type{name, &Check<T>, &Zero<T>};
  return &type;
}

struct Entry {
  const RecordType* params;
  const RecordType* result;
};

const std::map<std::string_view, Entry>& Table() {
  static const auto* table = new std::map<std::string_view, Entry>{
      {Method::hello, {Type<HelloParams>("HelloParams"), Type<HelloResult>("HelloResult")}},
      {Method::stats, {Type<Empty>("Empty"), Type<StatsResult>("StatsResult")}},
      {Method::flush, {Type<Empty>("Empty"), Type<Empty>("Empty")}},
      {Method::shutdown, {Type<Empty>("Empty"), Type<Empty>("Empty")}},
      {Method::modelsLoad, {Type<LoadParams>("LoadParams"), Type<LoadResult>("LoadResult")}},
      {Method::modelsUnload,
       {Type<UnloadParams>("UnloadParams"), Type<UnloadResult>("UnloadResult")}},
      {Method::modelsLoaded, {Type<Empty>("Empty"), Type<LoadedResult>("LoadedResult")}},
      {Method::jobCancel, {Type<CancelParams>("CancelParams"), Type<CancelResult>("CancelResult")}},
      {Method::configure, {Type<ConfigureParams>("ConfigureParams"), Type<Empty>("Empty")}},
      {Method::mediaProbe, {Type<ProbeParams>("ProbeParams"), Type<ProbeResult>("ProbeResult")}},
      {Method::mediaRender,
       {Type<RenderParams>("RenderParams"), Type<RenderResult>("RenderResult")}},
      {Method::mediaWindows,
       {Type<WindowsParams>("WindowsParams"), Type<WindowsResult>("WindowsResult")}},
      {Method::visionOCR, {Type<OCRParams>("OCRParams"), Type<OCRResult>("OCRResult")}},
      {Method::visionAnalyze,
       {Type<AnalyzeParams>("AnalyzeParams"), Type<AnalyzeResult>("AnalyzeResult")}},
      {Method::visionForeground,
       {Type<ForegroundParams>("ForegroundParams"), Type<ForegroundResult>("ForegroundResult")}},
      {Method::visionUpscaleTile,
       {Type<UpscaleTileParams>("UpscaleTileParams"),
        Type<UpscaleTileResult>("UpscaleTileResult")}},
      {Method::visionInpaintTile,
       {Type<InpaintTileParams>("InpaintTileParams"),
        Type<InpaintTileResult>("InpaintTileResult")}},
      {Method::docText, {Type<DocTextParams>("DocTextParams"), Type<DocTextResult>("DocTextResult")}},
      {Method::docOCR, {Type<DocOCRParams>("DocOCRParams"), Type<DocOCRResult>("DocOCRResult")}},
      {Method::mediaSpeech, {Type<SpeechParams>("SpeechParams"), Type<SpeechResult>("SpeechResult")}},
      {Method::embedText, {Type<EmbedTextParams>("EmbedTextParams"), Type<EmbedResult>("EmbedResult")}},
      {Method::embedMedia,
       {Type<EmbedMediaParams>("EmbedMediaParams"), Type<EmbedResult>("EmbedResult")}},
      {Method::sttTranscribe,
       {Type<TranscribeParams>("TranscribeParams"), Type<TranscribeResult>("TranscribeResult")}},
      {Method::sttAlign, {Type<AlignParams>("AlignParams"), Type<AlignResult>("AlignResult")}},
      {Method::vlmDescribe,
       {Type<VLMDescribeParams>("VLMDescribeParams"), Type<VLMDescribeResult>("VLMDescribeResult")}},
      {Method::llmGenerate,
       {Type<LLMGenerateParams>("LLMGenerateParams"), Type<LLMGenerateResult>("LLMGenerateResult")}},
      {Method::llmToken, {Type<LLMTokenParams>("LLMTokenParams"), nullptr}},
      {Method::jobProgress, {Type<ProgressParams>("ProgressParams"), nullptr}},
      {Method::log, {Type<LogParams>("LogParams"), nullptr}},
      {Method::memory, {Type<MemoryParams>("MemoryParams"), nullptr}},
  };
  return *table;
}

using std::chrono::nanoseconds;
using Seconds = std::chrono::duration<double>;

nanoseconds Secs(double s) { return std::chrono::duration_cast<nanoseconds>(Seconds(s)); }

// The window's duration in whole nanoseconds, 3600 s when it is 0 or less.
nanoseconds WindowLength(std::optional<double> duration) {
  double d = duration.value_or(0);
  if (!(d > 0)) return std::chrono::hours(1);
  return nanoseconds(static_cast<int64_t>(std::trunc(d * 1e9)));
}

}  // namespace

const RecordType* paramsType(std::string_view method) {
  auto it = Table().find(method);
  return it == Table().end() ? nullptr : it->second.params;
}

const RecordType* resultType(std::string_view method) {
  auto it = Table().find(method);
  return it == Table().end() ? nullptr : it->second.result;
}

std::chrono::nanoseconds DefaultDeadline(std::string_view method, std::string_view params) {
  std::string_view text = params.empty() ? std::string_view("{}") : params;
  if (method == Method::embedText) {
    auto p = ParseRecord<EmbedTextParams>(text);
    return Secs(420) + Secs(5) * (p ? static_cast<int64_t>(p->texts.size()) : 0);
  }
  if (method == Method::embedMedia) {
    auto p = ParseRecord<EmbedMediaParams>(text);
    return Secs(360) + Secs(15) * (p ? static_cast<int64_t>(p->items.size()) : 0);
  }
  if (method == Method::sttTranscribe) {
    auto p = ParseRecord<TranscribeParams>(text);
    return Secs(420) + 5 * WindowLength(p ? p->duration : std::nullopt);
  }
  if (method == Method::sttAlign) {
    auto p = ParseRecord<AlignParams>(text);
    return Secs(420) + 3 * WindowLength(p ? p->duration : std::nullopt);
  }
  if (method == Method::vlmDescribe) {
    auto p = ParseRecord<VLMDescribeParams>(text);
    return Secs(480) + Secs(60) * (p ? static_cast<int64_t>(p->images.size()) : 0);
  }
  if (method == Method::llmGenerate) return Secs(900);
  if (method == Method::modelsLoad) return Secs(300);
  if (method == Method::hello || method == Method::mediaProbe) return Secs(30);
  if (method == Method::docOCR) {
    auto p = ParseRecord<DocOCRParams>(text);
    double page = 30;
    int64_t pages = 10;
    if (p && p->pageSeconds && *p->pageSeconds > 0) page = *p->pageSeconds;
    if (p && p->maxPages && *p->maxPages >= 1) pages = *p->maxPages;
    return Secs(60) + Secs(page * static_cast<double>(pages));
  }
  if (method == Method::docText) return Secs(600);
  if (method.starts_with("vision.")) return Secs(300);
  if (method == Method::mediaRender || method == Method::mediaWindows ||
      method == Method::mediaSpeech) {
    return Secs(7200);
  }
  return Secs(10);
}

}  // namespace lumbra::engine::protocol
