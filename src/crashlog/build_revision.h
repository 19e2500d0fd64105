// The version-control state of the sources this program was built from,
// recorded at build time.
#ifndef LUMBRA_CRASHLOG_BUILD_REVISION_H_
#define LUMBRA_CRASHLOG_BUILD_REVISION_H_

namespace lumbra::crashlog::internal {

// The full revision id, or "" when none was recorded.
extern const char kRevision[];
// The work tree differed from the revision.
extern const bool kModified;

}  // namespace lumbra::crashlog::internal

#endif  // LUMBRA_CRASHLOG_BUILD_REVISION_H_
