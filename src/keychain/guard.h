// Keeps Keychain records away from the user's keychain when this process
// must not touch it.
#ifndef LUMBRA_KEYCHAIN_GUARD_H_
#define LUMBRA_KEYCHAIN_GUARD_H_

#include "vivarorer/credentials/keychain.h"

namespace lumbra::keychain {

// The record, with the runner of the substitute store for the process
// decision's file when the decision is off and the record has no runner of
// its own. A record that brings a runner is returned unchanged.
vivarorer::credentials::Keychain Guard(vivarorer::credentials::Keychain record);

}  // namespace lumbra::keychain

#endif  // LUMBRA_KEYCHAIN_GUARD_H_
