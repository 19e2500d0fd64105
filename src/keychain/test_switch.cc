// The test switch of every program that is not a test program. Test programs
// link test_build.cc, whose strong definition replaces this weak one.
#include "keychain/decision.h"

namespace lumbra::keychain {

[[gnu::weak]] std::string_view TestSwitch() { return ""; }

}  // namespace lumbra::keychain
