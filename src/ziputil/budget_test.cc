#include "ziputil/budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ziputil/errors.h"

namespace lumbra::ziputil {
namespace {

// A source over a text that hands out at most `chunk` bytes a read and, when
// asked, fails instead of ending.
class TextSource : public ByteReader {
 public:
  TextSource(std::string text, size_t chunk, bool fail_at_end = false)
      : text_(std::move(text)), chunk_(chunk), fail_at_end_(fail_at_end) {}

  core::Result<size_t> Read(std::span<char> buf) override {
    ++reads;
    if (pos_ == text_.size()) {
      if (fail_at_end_) return core::Fail("source broke");
      return 0;
    }
    size_t n = std::min({buf.size(), chunk_, text_.size() - pos_});
    std::memcpy(buf.data(), text_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  int reads = 0;

 private:
  std::string text_;
  size_t chunk_;
  bool fail_at_end_;
  size_t pos_ = 0;
};

// Reads r until it ends or fails: the bytes that came and the failure, if any.
std::pair<std::string, std::optional<core::Error>> Drain(ByteReader& r,
                                                         size_t buf_size) {
  std::string got;
  std::vector<char> buf(buf_size);
  for (;;) {
    auto n = r.Read(buf);
    if (!n) return {got, n.error()};
    if (*n == 0) return {got, std::nullopt};
    got.append(buf.data(), *n);
  }
}

TEST(BudgetTest, ReadsUpToTheBudget) {
  struct Case {
    const char* what;
    int64_t budget;
    size_t size;
    size_t chunk;
    size_t buf;
    bool fail_at_end;
    size_t want_bytes;
    const char* want_error;  // nullptr: the regular end
  };
  const Case kCases[] = {
      {"exactly the budget ends regularly", 100, 100, 1000, 64, false, 100,
       nullptr},
      {"one byte over", 100, 101, 1000, 64, false, 100,
       "ziputil: read as much as allowed"},
      {"one byte over in small pieces", 100, 101, 7, 3, false, 100,
       "ziputil: read as much as allowed"},
      {"under the budget", 100, 40, 1000, 64, false, 40, nullptr},
      {"source failing at the spent budget", 100, 100, 1000, 64, true, 100,
       "source broke"},
      {"source failing under the budget", 100, 50, 1000, 64, true, 50,
       "source broke"},
      {"empty budget over an empty source", 0, 0, 1000, 64, false, 0, nullptr},
      {"negative budget", -5, 1, 1000, 64, false, 0,
       "ziputil: read as much as allowed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Budget budget(c.budget);
    TextSource source(std::string(c.size, 'z'), c.chunk, c.fail_at_end);
    BudgetReader reader = budget.Reader(source);
    auto [got, err] = Drain(reader, c.buf);
    EXPECT_EQ(got.size(), c.want_bytes);
    if (c.want_error == nullptr) {
      EXPECT_FALSE(err.has_value()) << err->Message();
    } else {
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->Message(), c.want_error);
      EXPECT_EQ(err->Is(ErrBudget),
                std::string(c.want_error) == ErrBudget.Message());
    }
    EXPECT_GE(budget.Left(), 0);
  }
}

TEST(BudgetTest, OneBudgetCapsEveryReaderMadeFromIt) {
  Budget budget(150);
  TextSource first(std::string(100, 'a'), 1000);
  TextSource second(std::string(100, 'b'), 1000);
  BudgetReader r1 = budget.Reader(first);
  BudgetReader r2 = budget.Reader(second);

  auto [got1, err1] = Drain(r1, 64);
  EXPECT_EQ(got1.size(), 100u);
  EXPECT_FALSE(err1.has_value());
  EXPECT_EQ(budget.Left(), 50);

  auto [got2, err2] = Drain(r2, 64);
  EXPECT_EQ(got2, std::string(50, 'b'));
  ASSERT_TRUE(err2.has_value());
  EXPECT_TRUE(err2->Is(ErrBudget));
  EXPECT_EQ(budget.Left(), 0);
}

TEST(BudgetTest, EmptyBufferReadsNothing) {
  Budget budget(0);
  TextSource source("abc", 10);
  BudgetReader reader = budget.Reader(source);
  auto n = reader.Read(std::span<char>());
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(source.reads, 0);
}

}  // namespace
}  // namespace lumbra::ziputil
