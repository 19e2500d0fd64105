// The two worker roles and the thirty method names of the protocol: which
// run as jobs, which role serves them, and what each worker accepts.
#ifndef LUMBRA_ENGINE_PROTOCOL_METHODS_H_
#define LUMBRA_ENGINE_PROTOCOL_METHODS_H_

#include <optional>
#include <string_view>
#include <vector>

namespace lumbra::engine::protocol {

// The worker role; on the wire and the command line its text.
enum class Role { gpu, media };

// "gpu" or "media".
std::string_view RoleText(Role role);
// The role of a text, exactly "gpu" or "media"; nothing for any other.
std::optional<Role> ParseRole(std::string_view text);

// The method names, in their order of declaration.
namespace Method {
inline constexpr std::string_view hello = "engine.hello";
inline constexpr std::string_view stats = "engine.stats";
inline constexpr std::string_view flush = "engine.flush";
inline constexpr std::string_view shutdown = "engine.shutdown";
inline constexpr std::string_view modelsLoad = "models.load";
inline constexpr std::string_view modelsUnload = "models.unload";
inline constexpr std::string_view modelsLoaded = "models.loaded";
inline constexpr std::string_view jobCancel = "job.cancel";
inline constexpr std::string_view configure = "engine.configure";
inline constexpr std::string_view mediaProbe = "media.probe";
inline constexpr std::string_view mediaRender = "media.render";
inline constexpr std::string_view mediaWindows = "media.windows";
inline constexpr std::string_view visionOCR = "vision.ocr";
inline constexpr std::string_view visionAnalyze = "vision.analyze";
inline constexpr std::string_view visionForeground = "vision.foreground";
inline constexpr std::string_view visionUpscaleTile = "vision.upscaleTile";
inline constexpr std::string_view visionInpaintTile = "vision.inpaintTile";
inline constexpr std::string_view docText = "doc.text";
inline constexpr std::string_view docOCR = "doc.ocr";
inline constexpr std::string_view mediaSpeech = "media.speech";
inline constexpr std::string_view embedText = "embed.text";
inline constexpr std::string_view embedMedia = "embed.media";
inline constexpr std::string_view sttTranscribe = "stt.transcribe";
inline constexpr std::string_view sttAlign = "stt.align";
inline constexpr std::string_view vlmDescribe = "vlm.describe";
inline constexpr std::string_view llmGenerate = "llm.generate";
inline constexpr std::string_view llmToken = "llm.token";
inline constexpr std::string_view jobProgress = "job.progress";
inline constexpr std::string_view log = "log";
inline constexpr std::string_view memory = "engine.memory";

// All thirty, in their order.
const std::vector<std::string_view>& all();

// True for the seventeen methods a worker runs as jobs; names are compared
// whole, letter case included.
bool isJob(std::string_view method);
// media for the eleven media methods, gpu for every other text.
Role role(std::string_view method);
// True for the four notifications a worker sends.
bool isNotification(std::string_view method);
}  // namespace Method

// The methods a worker of role accepts, in the order it lists them.
const std::vector<std::string_view>& methodList(Role role);
// How many jobs a worker of role runs at once: 1 for gpu, 2 for media.
int JobLimit(Role role);

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_METHODS_H_
