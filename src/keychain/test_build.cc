// Linked into the test programs only (object library
// lumbra_keychain_test_build): marks them as a test build, so that they never
// touch the user's keychain.
#include "keychain/decision.h"

namespace lumbra::keychain {

std::string_view TestSwitch() { return "1"; }

}  // namespace lumbra::keychain
