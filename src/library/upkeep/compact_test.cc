#include "library/library_internal.h"
#include "library/upkeep/compact.h"
#include "library/upkeep/compact_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/upkeep/maintenance_testing_test.h"

namespace lumbra::library {
namespace {

using namespace maintenance_testing;  // NOLINT

constexpr int64_t kMiB = 1024 * 1024;

TEST(CompactDueTest, Thresholds) {
  struct Case {
    const char* what;
    int64_t file, free;
    bool force;
    int64_t disk;  // 0: unknown
    bool due;
  };
  const Case cases[] = {
      {"10 MiB free", 30 * kMiB, 10 * kMiB, false, 0, false},
      {"10 MiB free, forced", 30 * kMiB, 10 * kMiB, true, 0, true},
      {"20 MiB free of 60", 60 * kMiB, 20 * kMiB, false, 0, true},
      {"20 MiB free of 100", 100 * kMiB, 20 * kMiB, false, 0, false},
      {"exactly a quarter and 16 MiB", 64 * kMiB, 16 * kMiB, false, 0, true},
      {"just under 16 MiB", 60 * kMiB, 16 * kMiB - 1, false, 0, false},
      {"30 MiB with 100 MiB on the disk", 30 * kMiB, 20 * kMiB, false,
       100 * kMiB, false},
      {"30 MiB with 124 MiB on the disk", 30 * kMiB, 20 * kMiB, false,
       124 * kMiB, true},
      {"forced, too little disk", 30 * kMiB, 1 * kMiB, true, 100 * kMiB, false},
      {"forced, nothing free", 30 * kMiB, 0, true, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compactDue({.File = c.file, .Free = c.free}, c.force, c.disk),
              c.due)
        << c.what;
  }
}

class CompactDBTest : public LibraryFixture {
 protected:
  // Writes rows and deletes them, leaving about 4 MiB of free pages.
  void LeaveFreePages() {
    AddProbes(*lib_, {"a", "b", "c", "d"}, 1 << 20);
    auto r = internal::Change(*lib_, ctx_, 0,
                              [&]() -> core::Result<std::vector<std::string>> {
                                auto d = internal::Writer(*lib_).Exec(
                                    ctx_, "DELETE FROM probe WHERE x != 'a'");
                                if (!d) return core::Fail(d.error());
                                return {};
                              });
    ASSERT_TRUE(r.has_value());
    auto pages = FreePages(*lib_, ctx_);
    ASSERT_TRUE(pages.has_value());
    ASSERT_GT(pages->Free, 2 * kMiB);
  }
};

TEST_F(CompactDBTest, GivesFreePagesBack) {
  LeaveFreePages();
  auto before = FreePages(*lib_, ctx_);
  ASSERT_TRUE(before.has_value());

  // Not enough free for an unforced compaction.
  auto skipped = Compact(*lib_, ctx_, false);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(*skipped, 0);
  // Forced but the disk has no room for a second copy.
  auto no_room = Compact(
      *lib_, ctx_, true,
      DiskOps{.free = [](std::string_view) -> int64_t { return 64 * kMiB; }});
  ASSERT_TRUE(no_room.has_value());
  EXPECT_EQ(*no_room, 0);
  auto same = FreePages(*lib_, ctx_);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->Free, before->Free);

  auto saved = Compact(*lib_, ctx_, true);
  ASSERT_TRUE(saved.has_value()) << saved.error().Message();
  auto after = FreePages(*lib_, ctx_);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->Free, 0);
  EXPECT_EQ(*saved, before->File - after->File);
  EXPECT_GT(*saved, 2 * kMiB);
  EXPECT_EQ(std::filesystem::file_size(dbPath()), uint64_t(after->File));
  EXPECT_EQ(Probes(*lib_), std::vector<std::string>{"a"});

  // Without free pages even a forced compaction does nothing.
  auto again = Compact(*lib_, ctx_, true);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, 0);
}

TEST_F(CompactDBTest, Failures) {
  auto bad = pageCount(ctx_, internal::Writer(*lib_),
                       "user_version; DROP TABLE items");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(core::Is(bad.error(), core::ErrInvalidRequest));

  ASSERT_TRUE(lib_->Close());
  auto closed = Compact(*lib_, ctx_, true);
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(closed.error().Message().starts_with("library: compact: "));
}

}  // namespace
}  // namespace lumbra::library
