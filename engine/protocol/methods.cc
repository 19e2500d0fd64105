#include "engine/protocol/methods.h"

#include <algorithm>

namespace lumbra::engine::protocol {

std::string_view RoleText(Role role) { return role == Role::media ? "media" : "gpu"; }

std::optional<Role> ParseRole(std::string_view text) {
  if (text == "gpu") return Role::gpu;
  if (text == "media") return Role::media;
  return std::nullopt;
}

namespace {

bool In(const std::vector<std::string_view>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

const std::vector<std::string_view> kJobs = {
    Method::modelsLoad,        Method::mediaRender,   Method::mediaWindows,
    Method::visionOCR,         Method::visionAnalyze, Method::visionForeground,
    Method::visionUpscaleTile, Method::visionInpaintTile, Method::docText,
    Method::docOCR,            Method::mediaSpeech,   Method::embedText,
    Method::embedMedia,        Method::sttTranscribe, Method::sttAlign,
    Method::vlmDescribe,       Method::llmGenerate,
};

const std::vector<std::string_view> kMedia = {
    Method::mediaProbe,    Method::mediaRender,       Method::mediaWindows,
    Method::visionOCR,     Method::visionAnalyze,     Method::visionForeground,
    Method::visionUpscaleTile, Method::visionInpaintTile, Method::docText,
    Method::docOCR,        Method::mediaSpeech,
};

const std::vector<std::string_view> kNotes = {Method::llmToken, Method::jobProgress, Method::log,
                                              Method::memory};

}  // namespace

const std::vector<std::string_view>& Method::all() {
  static const std::vector<std::string_view> names = {
      hello,         stats,           flush,         shutdown,          modelsLoad,
      modelsUnload,  modelsLoaded,    jobCancel,     configure,         mediaProbe,
      mediaRender,   mediaWindows,    visionOCR,     visionAnalyze,     visionForeground,
      visionUpscaleTile, visionInpaintTile, docText, docOCR,            mediaSpeech,
      embedText,     embedMedia,      sttTranscribe, sttAlign,          vlmDescribe,
      llmGenerate,   llmToken,        jobProgress,   log,               memory,
  };
  return names;
}

bool Method::isJob(std::string_view method) { return In(kJobs, method); }

Role Method::role(std::string_view method) { return In(kMedia, method) ? Role::media : Role::gpu; }

bool Method::isNotification(std::string_view method) { return In(kNotes, method); }

const std::vector<std::string_view>& methodList(Role role) {
  static const std::vector<std::string_view> gpu = {
      Method::hello,        Method::stats,         Method::flush,        Method::shutdown,
      Method::jobCancel,    Method::configure,     Method::modelsLoad,   Method::modelsUnload,
      Method::modelsLoaded, Method::embedText,     Method::embedMedia,   Method::sttTranscribe,
      Method::sttAlign,     Method::vlmDescribe,   Method::llmGenerate,
  };
  static const std::vector<std::string_view> media = {
      Method::hello,         Method::stats,           Method::flush,
      Method::shutdown,      Method::jobCancel,       Method::configure,
      Method::mediaProbe,    Method::mediaRender,     Method::mediaWindows,
      Method::visionOCR,     Method::visionAnalyze,   Method::visionForeground,
      Method::docText,       Method::mediaSpeech,     Method::visionUpscaleTile,
      Method::visionInpaintTile, Method::docOCR,
  };
  return role == Role::media ? media : gpu;
}

int JobLimit(Role role) { return role == Role::media ? 2 : 1; }

}  // namespace lumbra::engine::protocol
