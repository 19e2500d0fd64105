// Where models are downloaded from: the endpoints a value of the shared
// setting "network.hfEndpoints" stands for.
#ifndef VIVARORER_SETTINGS_ENDPOINTS_H_
#define VIVARORER_SETTINGS_ENDPOINTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace vivarorer::settings {

// The model hub service's own address.
inline constexpr std::string_view kOfficialEndpoint = "https://huggingface.co";
// A public mirror of the model hub.
inline constexpr std::string_view kMirrorEndpoint = "https://hf-mirror.com";

// The endpoints of a "network.hfEndpoints" value, trimmed: "" or "auto" gives
// the official endpoint and then the mirror, "mirror" the mirror alone,
// "official" the official endpoint alone; anything else its white-space
// separated words in order, each without trailing "/" (words left empty by
// that are dropped). Never fails.
std::vector<std::string> Endpoints(std::string_view value);

}  // namespace vivarorer::settings

#endif  // VIVARORER_SETTINGS_ENDPOINTS_H_
