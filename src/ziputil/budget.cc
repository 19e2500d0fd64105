#include "ziputil/budget.h"

#include <algorithm>

#include "ziputil/errors.h"

namespace lumbra::ziputil {

BudgetReader Budget::Reader(ByteReader& source) {
  return BudgetReader(*this, source);
}

core::Result<size_t> BudgetReader::Read(std::span<char> buf) {
  if (buf.empty()) return 0;
  if (budget_->left_ > 0) {
    size_t want = static_cast<size_t>(
        std::min<uint64_t>(static_cast<uint64_t>(budget_->left_), buf.size()));
    auto got = source_->Read(buf.first(want));
    if (!got) return got;
    budget_->left_ -= static_cast<int64_t>(*got);
    return got;
  }
  // The budget is spent: one more byte tells a source that ends right here
  // from one that goes on. The probed byte is consumed.
  char probe;
  auto got = source_->Read(std::span<char>(&probe, 1));
  if (!got) return got;
  if (*got == 0) return 0;
  return core::Fail(ErrBudget);
}

}  // namespace lumbra::ziputil
