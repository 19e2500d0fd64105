// Helpers of this package's tests: temporary folders and file modes.
#ifndef LUMBRA_KEYCHAIN_TEST_UTIL_H_
#define LUMBRA_KEYCHAIN_TEST_UTIL_H_

#include "testutil/testutil.h"



namespace lumbra::keychain::testing {
using testutil::ModeOf;
using testutil::TempDir;
}  // namespace lumbra::keychain::testing

#endif  // LUMBRA_KEYCHAIN_TEST_UTIL_H_
