#include "hub/errors.h"

#include <string>

namespace lumbra::hub {

const core::Error ErrGated =
    core::Error::Sentinel("the repo is gated: accept its terms on " +
                          std::string(kHubSite) + " and add a token");
const core::Error ErrDiskSpace =
    core::Error::Sentinel("not enough free disk space");
const core::Error ErrNoEndpoint = core::Error::Sentinel("no endpoint answered");
const core::Error ErrChecksum = core::Error::Sentinel("checksum mismatch");
const core::Error ErrRepoNotFound =
    core::Error::Sentinel("repo or revision not found");

}  // namespace lumbra::hub
