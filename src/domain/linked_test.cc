// The linked-file wiring over real inotify: a linked file edited in place
// gets its thumbnail and media facts made again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "domain/library.h"
#include "domain/opened_testing_test.h"
#include "jobs/records.h"
#include "library/ingest/ingest.h"

namespace lumbra::domain {

using testing::kBg;

class LinkedFilesTest : public testing::OpenedDomain {
 protected:
  void StartWatch() { d_->startLinkWatch(kBg); }

  // Waits (bounded) until n jobs of the kind for the item were queued.
  bool WaitQueued(std::string_view kind, const std::string& item, size_t n) {
    return jobs_.WaitFor([&](const std::vector<jobs::Updated>& evs) {
      std::set<std::string> ids;
      for (const auto& ev : evs) {
        if (ev.Job.Kind == kind && ev.Job.State == jobs::kQueued &&
            ItemOf(ev.Job) == item) {
          ids.insert(ev.Job.ID);
        }
      }
      return ids.size() >= n;
    });
  }
  size_t CountFor(std::string_view kind, const std::string& item) {
    size_t n = 0;
    for (const auto& j : Jobs(kind)) n += ItemOf(j) == item;
    return n;
  }
};

TEST_F(LinkedFilesTest, FileEditedInPlaceGetsOneThumbnailAndOneProbe) {
  ASSERT_NO_FATAL_FAILURE(Start(/*run_jobs=*/false));
  std::filesystem::create_directories(tmp_.Join("linked"));
  const std::string path = Picture("linked/red.png");
  library::IngestOptions o;
  o.Storage = "linked";
  auto added = library::Ingest(*lib_, kBg, path, o);
  ASSERT_TRUE(added) << added.error().Message();
  const std::string id = added->Item.ID;
  const size_t thumbs = CountFor("library.thumb", id);
  const size_t probes = CountFor("library.probe", id);

  StartWatch();
  // The first check is done and the folder watched once the periodic check
  // is armed.
  ASSERT_TRUE(testing::WaitArmed(timers_, std::chrono::minutes(10)));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "the picture drawn over";
  }
  // The change arms the quiet time; once it is over the item is checked.
  ASSERT_TRUE(testing::WaitArmed(timers_, std::chrono::seconds(1)));
  timers_.Advance(std::chrono::seconds(1));

  ASSERT_TRUE(WaitQueued("library.thumb", id, thumbs + 1));
  ASSERT_TRUE(WaitQueued("library.probe", id, probes + 1));
  EXPECT_EQ(CountFor("library.thumb", id), thumbs + 1);
  EXPECT_EQ(CountFor("library.probe", id), probes + 1);
}

}  // namespace lumbra::domain
