#include "api/limits.h"

#include <openssl/sha.h>

namespace lumbra::api {

Limiter::Limiter(int max, std::chrono::nanoseconds window, Clock now)
    : max_(max), window_(window), now_(std::move(now)) {}

void Limiter::RollLocked(core::Time now) {
  if (now - start_ > window_) {
    start_ = now;
    n_ = 0;
  }
}

void Limiter::Add() {
  std::lock_guard lock(mu_);
  RollLocked(now_());
  ++n_;
}

bool Limiter::Blocked() {
  std::lock_guard lock(mu_);
  RollLocked(now_());
  return n_ >= max_;
}

bool Slots::Take(const core::Context& ctx, std::chrono::nanoseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mu_);
  while (free_ == 0) {
    if (ctx.Done() || std::chrono::steady_clock::now() >= until) return false;
    // Wakes now and then to see the context end; a freed slot wakes it at
    // once.
    auto step = std::min<std::chrono::steady_clock::duration>(
        until - std::chrono::steady_clock::now(),
        std::chrono::milliseconds(100));
    cv_.wait_for(lock, step);
  }
  --free_;
  return true;
}

void Slots::Give() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  cv_.notify_one();
}

bool Gate::Allow(std::string_view key) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(),
         digest.data());
  std::lock_guard lock(mu_);
  core::Time now = now_();
  if (now - window_ >= std::chrono::seconds(60)) {
    clients_.clear();
    window_ = now;
  }
  return ++clients_[digest] <= per_minute_;
}

}  // namespace lumbra::api
