// An open file as the writers hand it to their callbacks and flush functions.
#ifndef LUMBRA_ATOMICFILE_FILE_H_
#define LUMBRA_ATOMICFILE_FILE_H_

#include <string>
#include <string_view>

#include "core/error.h"

namespace lumbra::atomicfile {

// An open file descriptor with the path it was opened by; the descriptor is
// closed when the File goes.
class File {
 public:
  File(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Writes all of data; a failure is "write <path>: <reason>".
  core::Result<void> Write(std::string_view data);

  // Closes the descriptor; a failure is "close <path>: <reason>". A second
  // call does nothing.
  core::Result<void> Close();

 private:
  int fd_;
  std::string path_;
};

// Flushes the file's data and metadata to the storage device. On Linux this
// is fsync, which also flushes the device's write cache; fdatasync is not
// used because a rename needs the file's metadata on disk as well.
core::Result<void> FullSync(File& file);

// Flushes everything written to the file system that holds path (syncfs):
// one call in place of a flush of each file of a batch and of its folders.
core::Result<void> SyncVolume(std::string_view path);

}  // namespace lumbra::atomicfile

#endif  // LUMBRA_ATOMICFILE_FILE_H_
