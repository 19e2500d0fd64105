// A byte budget shared by several readers, for code that reads entries of
// one archive into memory and must not take in more than a set total.
#ifndef LUMBRA_ZIPUTIL_BUDGET_H_
#define LUMBRA_ZIPUTIL_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/error.h"

namespace lumbra::ziputil {

// A source of bytes.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to buf.size() bytes into buf and returns how many came; 0 means
  // the stream has ended (or buf was empty).
  virtual core::Result<size_t> Read(std::span<char> buf) = 0;
};

class BudgetReader;

// Bytes still allowed, shared by every reader made from it. Not safe for use
// by several threads at once.
class Budget {
 public:
  explicit Budget(int64_t left) : left_(left) {}

  // The bytes still allowed, never below 0.
  int64_t Left() const { return left_ < 0 ? 0 : left_; }

  // A stream reading source through this budget; the budget and the source
  // must outlive it.
  BudgetReader Reader(ByteReader& source);

 private:
  friend class BudgetReader;
  int64_t left_;
};

// Reads its source until the budget is used up; one byte past it gives
// ErrBudget, while a source that ends right at the budget ends regularly.
class BudgetReader final : public ByteReader {
 public:
  BudgetReader(Budget& budget, ByteReader& source)
      : budget_(&budget), source_(&source) {}

  core::Result<size_t> Read(std::span<char> buf) override;

 private:
  Budget* budget_;
  ByteReader* source_;
};

}  // namespace lumbra::ziputil

#endif  // LUMBRA_ZIPUTIL_BUDGET_H_
