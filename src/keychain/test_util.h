// Helpers of this package's tests: temporary folders and file modes.
#ifndef LUMBRA_KEYCHAIN_TEST_UTIL_H_
#define LUMBRA_KEYCHAIN_TEST_UTIL_H_

#include "testutil/testutil.h"

namespace lumbra::keychain::keychaintest {
using testutil::ModeOf;
using testutil::TempDir;
}  // namespace lumbra::keychain::keychaintest

#endif  // LUMBRA_KEYCHAIN_TEST_UTIL_H_
