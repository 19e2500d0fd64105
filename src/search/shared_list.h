// Append-only lists whose storage is shared between an index and its
// successors, so that a successor can grow without disturbing scans of the
// index it came from.
#ifndef LUMBRA_SEARCH_SHARED_LIST_H_
#define LUMBRA_SEARCH_SHARED_LIST_H_

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <memory>
#include <span>

namespace lumbra::search {

// A list of T over a fixed-capacity buffer shared by reference. Copies share
// the buffer and each keeps its own length; appending writes only past the
// lengths every other holder sees, so a copy never sees what another appends.
// The buffer never moves: an append that would pass its capacity, or write
// where another holder already appended, copies this holder's elements into a
// new buffer first. Reads need no lock; a holder is appended to by one task
// at a time.
template <typename T>
class SharedList {
 public:
  SharedList() = default;
  // An empty list with room for `capacity` elements before it copies.
  explicit SharedList(size_t capacity) : buf_(NewBuf(capacity)) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Room in the current buffer, this holder's elements included.
  size_t capacity() const { return buf_ ? buf_->cap : 0; }
  const T* data() const { return buf_ ? buf_->data.get() : nullptr; }
  const T& operator[](size_t i) const {
    assert(i < size_);
    return buf_->data[i];
  }
  std::span<const T> span() const { return {data(), size_}; }
  // True when both lists read the same buffer.
  bool SharesWith(const SharedList& other) const {
    return buf_ != nullptr && buf_ == other.buf_;
  }

  void push_back(const T& v) { append(std::span<const T>(&v, 1)); }

  void append(std::span<const T> values) {
    T* dst = Claim(values.size());
    std::copy(values.begin(), values.end(), dst);
  }

 private:
  struct Buf {
    std::unique_ptr<T[]> data;
    size_t cap = 0;
    // How far any holder has written: the end of the longest holder's list.
    std::atomic<size_t> used{0};
  };

  static std::shared_ptr<Buf> NewBuf(size_t cap) {
    auto b = std::make_shared<Buf>();
    if (cap > 0) b->data = std::make_unique_for_overwrite<T[]>(cap);
    b->cap = cap;
    return b;
  }

  // Makes room for n elements at the end of this holder's list and returns
  // where they go.
  T* Claim(size_t n) {
    size_t end = size_ + n;
    if (buf_ && end <= buf_->cap) {
      // Only the holder whose list ends where the buffer's written part ends
      // may write on; any other would overwrite what a sibling appended.
      size_t expected = size_;
      if (buf_->used.compare_exchange_strong(expected, end)) {
        T* dst = buf_->data.get() + size_;
        size_ = end;
        return dst;
      }
    }
    auto fresh = NewBuf(std::max(end, size_ + size_ / 2 + 16));
    if (size_ > 0) std::copy_n(buf_->data.get(), size_, fresh->data.get());
    fresh->used.store(end);
    buf_ = std::move(fresh);
    T* dst = buf_->data.get() + size_;
    size_ = end;
    return dst;
  }

  std::shared_ptr<Buf> buf_;
  size_t size_ = 0;
};

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_SHARED_LIST_H_
