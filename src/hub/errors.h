// The error values of model downloads from the model hub, matched through
// wrapping.
#ifndef LUMBRA_HUB_ERRORS_H_
#define LUMBRA_HUB_ERRORS_H_

#include <string_view>

#include "core/error.h"

namespace lumbra::hub {

// The host name of the model hub's web site.
inline constexpr std::string_view kHubSite = "huggingface.co";

// "the repo is gated: accept its terms on huggingface.co and add a token"
extern const core::Error ErrGated;
// "not enough free disk space"
extern const core::Error ErrDiskSpace;
// "no endpoint answered"
extern const core::Error ErrNoEndpoint;
// "checksum mismatch"
extern const core::Error ErrChecksum;
// "repo or revision not found"
extern const core::Error ErrRepoNotFound;

}  // namespace lumbra::hub

#endif  // LUMBRA_HUB_ERRORS_H_
