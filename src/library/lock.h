// The process lock of a library folder: an exclusive advisory lock on the
// file ".lock", which holds the owner's process id while it is held, so that
// a library is open in one process at a time.
//
// The package's own helpers of the same subject are in lock_internal.h.
#ifndef LUMBRA_LIBRARY_LOCK_H_
#define LUMBRA_LIBRARY_LOCK_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::library {

// The name of the lock file inside a library folder.
inline constexpr std::string_view kLockFile = ".lock";

// The library is open in another process. Its error unwraps to core::ErrBusy.
struct LockedError {
  std::string Path;  // the library folder
  std::string Name;  // the library's name from its metadata
  int64_t PID = 0;   // the holder's process id; 0 when not known

  // "library %q is open in %s: close it there first (%s)" with the name, the
  // holder ("another Lumbra process", followed by " (pid N)" when known) and
  // the folder.
  std::string Text() const;
  // The error: Text(), these details, and core::ErrBusy as its cause.
  core::Error ToError() const;
};

// A taken lock: the open lock file. Released by release() or when it goes.
class FileLock {
 public:
  // `crashed`: the lock file still named a holder when it was taken.
  explicit FileLock(int fd, bool crashed = false)
      : fd_(fd), crashed_(crashed) {}
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Empties the lock file, unlocks and closes it. Does nothing the second
  // time; failures are ignored (the system frees the lock with the file).
  void release();

  // Whether the last holder ended without releasing the lock (it was
  // killed, or its machine stopped): what its writes left halfway may lie
  // anywhere in the folder.
  bool crashed() const { return crashed_; }

 private:
  int fd_;
  bool crashed_;
};

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_LOCK_H_
