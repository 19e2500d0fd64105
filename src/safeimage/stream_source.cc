#include "safeimage/stream_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace lumbra::safeimage {

core::Result<void> StreamSource::Start(size_t head_size) {
  if (auto pos = reader_.Seek(0, Whence::kCurrent)) start_ = *pos;
  head_.resize(head_size);
  size_t got = 0;
  while (got < head_size) {
    auto n = reader_.Read(head_.data() + got, head_size - got);
    if (!n) return core::Fail(n.error());
    if (*n == 0) break;
    got += *n;
  }
  head_.resize(got);
  if (start_) {
    if (auto back = reader_.Seek(*start_, Whence::kStart); !back) {
      return core::Fail(back.error());
    }
  } else {
    kept_ = head_;
    taken_ = static_cast<int64_t>(got);
  }
  return {};
}

int64_t StreamSource::Read(void* buf, int64_t size) {
  if (size <= 0) return 0;
  char* out = static_cast<char*>(buf);
  if (!start_) {
    // Bytes taken earlier are served from memory first.
    const auto kept_end = record_ ? static_cast<int64_t>(kept_.size())
                                  : static_cast<int64_t>(head_.size());
    if (offset_ < kept_end) {
      const int64_t n = std::min(size, kept_end - offset_);
      std::memcpy(out, kept_.data() + offset_, static_cast<size_t>(n));
      offset_ += n;
      return n;
    }
  }
  auto n = reader_.Read(out, static_cast<size_t>(size));
  if (!n) {
    read_error_ = n.error();
    return -1;
  }
  if (!start_) {
    if (record_) kept_.append(out, *n);
    offset_ += static_cast<int64_t>(*n);
    taken_ += static_cast<int64_t>(*n);
  }
  return static_cast<int64_t>(*n);
}

int64_t StreamSource::Seek(int64_t offset, int whence) {
  if (!start_) return -1;
  core::Result<int64_t> pos = core::Fail("safeimage: bad seek");
  switch (whence) {
    case SEEK_SET:
      if (offset < 0) return -1;
      pos = reader_.Seek(*start_ + offset, Whence::kStart);
      break;
    case SEEK_CUR:
      pos = reader_.Seek(offset, Whence::kCurrent);
      break;
    case SEEK_END:
      pos = reader_.Seek(offset, Whence::kEnd);
      break;
    default:
      return -1;
  }
  if (!pos || *pos < *start_) return -1;
  return *pos - *start_;
}

core::Result<void> StreamSource::ReadRest(std::string& out) {
  char chunk[64 * 1024];
  for (;;) {
    auto n = reader_.Read(chunk, sizeof chunk);
    if (!n) return core::Fail(n.error());
    if (*n == 0) return {};
    out.append(chunk, *n);
  }
}

core::Result<std::string> StreamSource::ReadAll() {
  std::string all;
  if (start_) {
    if (auto back = reader_.Seek(*start_, Whence::kStart); !back) {
      return core::Fail(back.error());
    }
  } else {
    // Only bytes that were kept can be had again.
    if (taken_ != static_cast<int64_t>(kept_.size())) {
      return core::Fail("safeimage: the bytes read so far were not kept");
    }
    all = std::move(kept_);
    kept_.clear();
  }
  if (auto rest = ReadRest(all); !rest) return core::Fail(rest.error());
  return all;
}

}  // namespace lumbra::safeimage
