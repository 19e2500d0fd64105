// One sentence for the user about a failed model download, and the test for
// network failures it relies on.
#ifndef LUMBRA_HUB_EXPLAIN_H_
#define LUMBRA_HUB_EXPLAIN_H_

#include <string>

#include "core/error.h"

namespace lumbra::hub {

// The translated sentence for a model download failure: gated model, not
// enough disk space, a damaged file, files not on the server, the network
// dropped, else a pointer to the log.
std::string Explain(const core::Error& err);

// True when err is a network failure: no endpoint answered, a network-level
// failure of the HTTP client (fetch::NetError), a reset or refused connection
// or a broken pipe, or a server error ("HTTP 5..." at the start or after
// ": ").
bool IsNetwork(const core::Error& err);

}  // namespace lumbra::hub

#endif  // LUMBRA_HUB_EXPLAIN_H_
