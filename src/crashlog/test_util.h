// Helpers of the crash log tests.
#ifndef LUMBRA_CRASHLOG_TEST_UTIL_H_
#define LUMBRA_CRASHLOG_TEST_UTIL_H_

#include "testutil/testutil.h"

namespace lumbra::crashlog::crashtest {
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;
}  // namespace lumbra::crashlog::crashtest

#endif  // LUMBRA_CRASHLOG_TEST_UTIL_H_
