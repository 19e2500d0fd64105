// Helpers of the log tests.
#ifndef LUMBRA_LOGS_TEST_UTIL_H_
#define LUMBRA_LOGS_TEST_UTIL_H_

#include "testutil/testutil.h"

namespace lumbra::logs::logtest {
using testutil::ReadFile;
using testutil::TempDir;
}  // namespace lumbra::logs::logtest

#endif  // LUMBRA_LOGS_TEST_UTIL_H_
