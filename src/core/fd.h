// A file descriptor closed at the end of its owner's scope.
#ifndef LUMBRA_CORE_FD_H_
#define LUMBRA_CORE_FD_H_

#include <unistd.h>

#include <utility>

namespace lumbra::core {

class UniqueFD {
 public:
  UniqueFD() = default;
  explicit UniqueFD(int fd) : fd_(fd) {}
  UniqueFD(UniqueFD&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFD& operator=(UniqueFD&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFD(const UniqueFD&) = delete;
  UniqueFD& operator=(const UniqueFD&) = delete;
  ~UniqueFD() { reset(); }

  // The descriptor, or -1.
  int get() const { return fd_; }
  // Closes the descriptor now.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace lumbra::core

#endif  // LUMBRA_CORE_FD_H_
