// A bounded two-way map between keys (file paths) and random tokens, so that
// URLs of the application's own schemes carry a token and never a path. When
// full it forgets the least recently used pair. Safe for use from any thread.
#ifndef LUMBRA_TOKENTABLE_TABLE_H_
#define LUMBRA_TOKENTABLE_TABLE_H_

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "tokentable/random.h"

namespace lumbra::tokentable {

class Table {
 public:
  // An empty table that keeps at most max entries (at least one), drawing its
  // tokens from `random`.
  explicit Table(int max, RandomSource random = SystemRandom);

  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // The token of the key, made when the key has none; counts as a use. Fails
  // only when the random source fails (or keeps repeating tokens in use); the
  // table is then unchanged.
  core::Result<std::string> Token(std::string_view key);

  // The key of the token, or nullopt when the token is unknown or forgotten. A
  // successful look-up counts as a use.
  std::optional<std::string> Key(std::string_view token);

  // Removes every entry whose key satisfies the predicate and returns their
  // tokens, most recently used first. The predicate runs under the table's
  // lock and must not call the table.
  std::vector<std::string> Forget(const std::function<bool(std::string_view key)>& pred);

  // Forget of the keys that are `path` or lie inside it.
  std::vector<std::string> ForgetUnder(std::string_view path);

  // The number of entries.
  size_t Len() const;

 private:
  struct Entry {
    std::string key;
    std::string token;
  };
  using Order = std::list<Entry>;

  void RemoveLocked(Order::iterator it);

  const size_t max_;
  const RandomSource random_;
  mutable std::mutex mu_;
  // Most recently used first.
  Order order_;
  std::unordered_map<std::string, Order::iterator> by_token_;
  std::unordered_map<std::string, Order::iterator> by_key_;
};

// A new empty table that keeps at most max entries.
std::unique_ptr<Table> New(int max);

}  // namespace lumbra::tokentable

#endif  // LUMBRA_TOKENTABLE_TABLE_H_
