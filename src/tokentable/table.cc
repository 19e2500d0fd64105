#include "tokentable/table.h"

#include <algorithm>

#include "core/paths.h"

namespace lumbra::tokentable {
namespace {

// Draws before giving up on a source that only yields tokens already in use.
// With 96 random bits a single repeat is already beyond belief.
constexpr int kMaxDraws = 4;

}  // namespace

Table::Table(int max, RandomSource random)
    : max_(static_cast<size_t>(std::max(max, 1))), random_(std::move(random)) {}

core::Result<std::string> Table::Token(std::string_view key) {
  std::lock_guard lock(mu_);
  std::string k(key);
  if (auto it = by_key_.find(k); it != by_key_.end()) {
    order_.splice(order_.begin(), order_, it->second);
    return it->second->token;
  }
  std::optional<std::string> token;
  for (int i = 0; i < kMaxDraws; ++i) {
    token = DrawToken(random_);
    if (!token) return core::Fail("tokentable: the random source failed");
    // A token must stand for one key only.
    if (!by_token_.contains(*token)) break;
    token.reset();
  }
  if (!token) return core::Fail("tokentable: the random source repeats tokens in use");

  order_.push_front(Entry{std::move(k), *token});
  by_key_.emplace(order_.front().key, order_.begin());
  by_token_.emplace(order_.front().token, order_.begin());
  while (order_.size() > max_) RemoveLocked(std::prev(order_.end()));
  return *token;
}

std::optional<std::string> Table::Key(std::string_view token) {
  std::lock_guard lock(mu_);
  auto it = by_token_.find(std::string(token));
  if (it == by_token_.end()) return std::nullopt;
  order_.splice(order_.begin(), order_, it->second);
  return it->second->key;
}

std::vector<std::string> Table::Forget(
    const std::function<bool(std::string_view key)>& pred) {
  std::lock_guard lock(mu_);
  std::vector<std::string> removed;
  for (auto it = order_.begin(); it != order_.end();) {
    auto next = std::next(it);
    if (pred(it->key)) {
      removed.push_back(it->token);
      RemoveLocked(it);
    }
    it = next;
  }
  return removed;
}

std::vector<std::string> Table::ForgetUnder(std::string_view path) {
  return Forget([path](std::string_view key) { return core::WithinOrSame(path, key); });
}

size_t Table::Len() const {
  std::lock_guard lock(mu_);
  return order_.size();
}

void Table::RemoveLocked(Order::iterator it) {
  by_key_.erase(it->key);
  by_token_.erase(it->token);
  order_.erase(it);
}

std::unique_ptr<Table> New(int max) { return std::make_unique<Table>(max); }

}  // namespace lumbra::tokentable
