#include "library/upkeep/dupscan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bus.h"
#include "library/upkeep/dups_testing_test.h"
#include "library/model/item_row.h"
#include "library/upkeep/duplicates.h"

namespace lumbra::library {
namespace {

using libtest::kIngestCtx;
using Ids = std::vector<std::string>;
namespace fs = std::filesystem;

// Bytes of the given size whose head (first 64 KiB), middle and tail (last
// 64 KiB) are filled with the given letters.
std::string ends(int64_t size, char head, char middle, char tail) {
  std::string s(static_cast<size_t>(size), middle);
  for (int64_t i = 0; i < 64 * 1024; ++i) {
    s[static_cast<size_t>(i)] = head;
    s[static_cast<size_t>(size - 1 - i)] = tail;
  }
  return s;
}

class DupScanTest : public libtest::DupsTest {
 protected:
  std::string hashOf(const std::string& id) {
    return Text("SELECT hash FROM items WHERE id = ?", {id});
  }
  void clearHashes() { Rows("UPDATE items SET hash = ''"); }
  ScanReport scan(const DupScanOptions& o = {}) {
    auto r = ScanDuplicates(L(), kIngestCtx, o);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : ScanReport{};
  }
  // The ids announced as changed items so far.
  size_t itemEvents() {
    size_t n = 0;
    for (const auto& ev : Events()) n += ev.What == "items" ? 1 : 0;
    return n;
  }
};

TEST(DupScanSpecTest, DescribesTheJob) {
  jobs::Spec s = DupScanSpec("LIB1");
  EXPECT_EQ(s.Kind, "library.dupscan");
  EXPECT_EQ(s.Lane, "io");
  EXPECT_EQ(s.Priority, -10);
  EXPECT_EQ(s.Title, "Check for duplicates");
  EXPECT_EQ(s.Owner, "library:LIB1");
  EXPECT_EQ(s.Params, R"({"library":"LIB1"})");
  EXPECT_TRUE(s.After.empty());
  EXPECT_EQ(s.MaxAttempts, 0);
  EXPECT_TRUE(s.Idempotent);
}

TEST_F(DupScanTest, HashedItemsOpenNoFile) {
  Item a = add("a.txt", "same");
  Item b = add("b.txt", "same");
  Item c = add("c.txt", "diff");
  // Were a file opened, its absence would be counted.
  for (const Item& it : {a, b, c}) fs::remove(L().FilePath(it));
  ScanReport r = scan();
  EXPECT_EQ(r.Items, 3);
  EXPECT_EQ(r.Hashed, 0);
  EXPECT_TRUE(r.Unchecked.empty());
}

TEST_F(DupScanTest, DifferentQuickHashesAreNotHashedInFull) {
  const int64_t size = 300 * 1024;
  Item a = add("a.bin", ends(size, 'h', 'm', 't'));
  Item b = add("b.bin", ends(size, 'H', 'm', 't'));
  clearHashes();
  ScanReport r = scan();
  EXPECT_EQ(r.Hashed, 0);
  EXPECT_EQ(hashOf(a.ID), "");
  EXPECT_EQ(hashOf(b.ID), "");
}

TEST_F(DupScanTest, SameQuickHashIsHashedLikeIngestDoes) {
  const int64_t size = 300 * 1024;
  Item a = add("a.bin", ends(size, 'h', 'm', 't'));
  Item b = add("b.bin", ends(size, 'h', 'm', 't'));
  // Same head and tail, another middle: hashed, and no duplicate.
  Item c = add("c.bin", ends(size, 'h', 'X', 't'));
  clearHashes();
  size_t events = itemEvents();
  ScanReport r = scan();
  EXPECT_EQ(r.Hashed, 3);
  EXPECT_EQ(hashOf(a.ID), a.Hash);
  EXPECT_EQ(hashOf(b.ID), b.Hash);
  EXPECT_EQ(hashOf(c.ID), c.Hash);
  EXPECT_NE(a.Hash, c.Hash);
  // One bucket: one change announces its hashes.
  EXPECT_EQ(itemEvents(), events + 1);
  auto groups = ExactDuplicates(L(), kIngestCtx);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  ASSERT_EQ((*groups)[0].Items.size(), 2u);
  EXPECT_EQ((*groups)[0].Items[0].ID, a.ID);
  EXPECT_EQ((*groups)[0].Items[1].ID, b.ID);
}

TEST_F(DupScanTest, OnlyTheItemWithoutHashIsHashed) {
  Item a = add("a.txt", "twin");
  Item b = add("b.txt", "twin");
  Rows("UPDATE items SET hash = '' WHERE id = ?", {b.ID});
  ScanReport r = scan();
  EXPECT_EQ(r.Hashed, 1);
  EXPECT_EQ(hashOf(b.ID), a.Hash);
}

TEST_F(DupScanTest, MissingUnreadableAndEmptyFiles) {
  Item flagged = add("f.txt", "1234");
  Item gone = add("g.txt", "1234");
  Item odd = add("o.txt", "1234");
  add("e1.txt", "");
  add("e2.txt", "");
  clearHashes();
  Rows("UPDATE items SET missing = 1 WHERE id = ?", {flagged.ID});
  fs::remove(L().FilePath(gone));
  fs::remove(L().FilePath(odd));
  fs::create_directory(L().FilePath(odd));  // no regular file
  ScanReport r = scan();
  EXPECT_EQ(r.Items, 5);
  EXPECT_EQ(r.Hashed, 0);
  EXPECT_EQ(r.Unchecked,
            (std::map<std::string, int64_t>{{"missing", 2}, {"unreadable", 1}}));
}

TEST_F(DupScanTest, UnchangedLinkedFileMatchesThroughItsFingerprint) {
  // The linked file's quick hash comes from its fingerprint, the managed
  // one's from its bytes: they must agree.
  const std::string data = ends(200 * 1024, 'h', 'm', 't');
  Item l = linked("l.bin", data);
  Item m = add("m.bin", data);
  Rows("UPDATE items SET hash = '' WHERE id = ?", {m.ID});
  ScanReport r = scan();
  EXPECT_EQ(r.Hashed, 1);
  EXPECT_EQ(hashOf(m.ID), l.Hash);
}

TEST_F(DupScanTest, ChangedLinkedFileIsHashedAgainButNotRewritten) {
  Item l = linked("l.txt", "content");
  Item m = add("m.txt", "content");
  ASSERT_EQ(l.Hash, m.Hash);
  // Touched: another time, the same bytes.
  struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, L().FilePath(l).c_str(), times, 0), 0);
  size_t events = itemEvents();
  ScanReport r = scan();
  EXPECT_EQ(r.Hashed, 1);
  EXPECT_EQ(itemEvents(), events);
  EXPECT_EQ(hashOf(l.ID), l.Hash);
}

TEST_F(DupScanTest, ReportsSameEveryFiftySizesAndAtTheEnd) {
  Item seed = add("s.txt", "x");
  // 120 sizes of two items each, all hashed: rows copied from the seed.
  std::string cols(kItemColumns);
  cols = cols.substr(0, cols.rfind(", rid"));
  std::string picks = cols;
  picks.replace(0, 2, "?");                       // id
  picks.replace(picks.find(" size,"), 6, " ?,");  // size
  for (int i = 0; i < 240; ++i) {
    Rows("INSERT INTO items (" + cols + ") SELECT " + picks +
             " FROM items WHERE id = ?",
         {"copy" + std::to_string(i), int64_t{100 + i / 2}, seed.ID});
  }
  std::vector<std::pair<int64_t, int64_t>> calls;
  DupScanOptions o;
  o.Progress = [&](std::string_view stage, int64_t done, int64_t total) {
    EXPECT_EQ(stage, "same");
    calls.emplace_back(done, total);
  };
  ScanReport r = scan(o);
  EXPECT_EQ(r.Items, 241);
  EXPECT_EQ(r.Hashed, 0);
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{
                       {50, 120}, {100, 120}, {120, 120}}));
}

TEST_F(DupScanTest, CancelKeepsTheHashesStoredSoFar) {
  Item a1 = add("a1.txt", "aa");
  Item a2 = add("a2.txt", "aa");
  Item b1 = add("b1.txt", "bbb");
  Item b2 = add("b2.txt", "bbb");
  clearHashes();
  auto [ctx, cancel] = core::WithCancel(kIngestCtx);
  // Cancelled as the first bucket's hashes are announced.
  core::Unsubscribe off = core::On<ContentChanged>(
      &bus_, [&cancel](const ContentChanged& ev) {
        if (ev.What == "items") cancel();
      });
  auto r = ScanDuplicates(L(), ctx, {});
  EXPECT_FALSE(r);
  off();
  EXPECT_EQ(hashOf(a1.ID), a1.Hash);
  EXPECT_EQ(hashOf(a2.ID), a2.Hash);
  EXPECT_EQ(hashOf(b1.ID), "");
  EXPECT_EQ(hashOf(b2.ID), "");
}

TEST_F(DupScanTest, LookPrintStepFillsItsCounts) {
  DupScanOptions o;
  int workers = 0;
  o.MakeLookPrints = [&](Library&, const core::Context&, int w,
                         const CountProgress& progress,
                         std::map<std::string, int64_t>& unchecked) {
    workers = w;
    progress(1, 2);
    ++unchecked["no_thumbnail"];
    return core::Result<LookPrintCounts>(
        LookPrintCounts{.Printed = 3, .Pictures = 7});
  };
  std::vector<std::string> stages;
  o.Progress = [&](std::string_view stage, int64_t, int64_t) {
    stages.emplace_back(stage);
  };
  ScanReport r = scan(o);
  EXPECT_EQ(workers, 2);
  EXPECT_EQ(r.Printed, 3);
  EXPECT_EQ(r.Pictures, 7);
  EXPECT_EQ(r.Unchecked["no_thumbnail"], 1);
  EXPECT_EQ(stages, (std::vector<std::string>{"alike"}));
}

class DupScanJobTest : public DupScanTest {
 protected:
  jobs::Job job(const std::string& params) {
    jobs::Job j;
    j.Kind = "library.dupscan";
    j.Params = params;
    return j;
  }
  LibraryFinder finder() {
    return [this](std::string_view id) -> LibraryPtr {
      return id == L().ID() ? lib_ : nullptr;
    };
  }
};

TEST_F(DupScanJobTest, RefusesBadParamsAndClosedLibraries) {
  auto exec = DupScanExecutor(finder());
  struct Case {
    std::string params;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {R"({})", "invalid_params", "library.dupscan: bad params: no library"},
      {R"({"library":"other"})", "library_closed", "the library is not open"},
  };
  for (const Case& c : cases) {
    auto r = exec->Run(kIngestCtx, job(c.params), {}, {});
    ASSERT_FALSE(r) << c.params;
    const auto* err = core::As<jobs::Error>(r.error());
    ASSERT_NE(err, nullptr) << c.params;
    EXPECT_EQ(err->Code, c.code);
    EXPECT_EQ(err->Message, c.message);
  }
}

TEST_F(DupScanJobTest, RunsTheStagesAndReportsJSON) {
  Item a = add("a.txt", "twin");
  add("b.txt", "twin");
  Rows("UPDATE items SET hash = '' WHERE id = ?", {a.ID});
  LookAlikeSteps steps;
  steps.MakeLookPrints = [](Library&, const core::Context&, int,
                            const CountProgress& progress,
                            std::map<std::string, int64_t>&) {
    progress(1, 2);
    return core::Result<LookPrintCounts>(LookPrintCounts{});
  };
  steps.MatchLookAlikes = [](Library&, const core::Context&,
                             const CountProgress& progress) {
    progress(1, 4);
    return core::Result<LookMatchCounts>(
        LookMatchCounts{.Compared = 9, .Pairs = 2});
  };
  std::vector<jobs::Progress> seen;
  auto exec = DupScanExecutor(finder(), steps);
  auto r = exec->Run(kIngestCtx,
                     job(R"({"library":")" + L().ID() + R"("})"),
                     [&](const jobs::Progress& p) { seen.push_back(p); }, {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(*r,
            R"({"Items":2,"Hashed":1,"Pictures":0,"Printed":0,"Compared":9,)"
            R"("Pairs":2,"Unchecked":{}})");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Stage, "same");
  EXPECT_DOUBLE_EQ(seen[0].Fraction, 0.2);
  EXPECT_EQ(seen[1].Stage, "alike");
  EXPECT_DOUBLE_EQ(seen[1].Fraction, 0.4);
  EXPECT_EQ(seen[2].Stage, "compare");
  EXPECT_DOUBLE_EQ(seen[2].Fraction, 0.7);
  auto back = ScanReportFromJSON(*r);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Compared, 9);
  EXPECT_EQ(back->Hashed, 1);
}

}  // namespace
}  // namespace lumbra::library
