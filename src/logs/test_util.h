// Helpers of the log tests.
#ifndef LUMBRA_LOGS_TEST_UTIL_H_
#define LUMBRA_LOGS_TEST_UTIL_H_

#include "testutil/testutil.h"

namespace lumbra::logs::testing {
using testutil::ReadFile;
using testutil::TempDir;
}  // namespace lumbra::logs::testing

#endif  // LUMBRA_LOGS_TEST_UTIL_H_
