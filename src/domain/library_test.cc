#include "domain/library.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "domain/testing_test.h"
#include "jobs/memstore.h"
#include "jobs/records.h"
#include "jobs/sched.h"
#include "testutil/testutil.h"

namespace lumbra::domain {
namespace {

const core::Context kCtx = core::Context::Background();

TEST(OpenTest, MakesTheMissingDataFolderAndRegistersEveryKindInOrder) {
  testutil::TempDir tmp;
  const std::string data = tmp.Join("a/data");
  jobs::MemStore mem;
  jobs::Options o;
  o.Store = &mem;
  auto inner = jobs::New(std::move(o));
  testing::RecordingScheduler sched(inner.get());

  Options opts;
  opts.Sched = &sched;
  opts.Root = tmp.Join("libraries");
  auto lib = Open(data, tmp.Join("cache"), opts);
  ASSERT_TRUE(lib.has_value()) << lib.error().Message();
  EXPECT_TRUE(std::filesystem::is_regular_file(data + "/kov.db"));
  EXPECT_EQ(sched.Kinds(),
            (std::vector<std::string>{
                "model.download", "linktools.install", "formats.fetch",
                "library.ingest", "library.probe", "preview.proxy",
                "preview.strip", "library.thumb", "library.dupscan",
                "library.lookmatch", "library.fullbackup", "import.eagle",
                "ai.read", "ai.embed", "ai.describe", "transcript.make",
                "transcript.align", "transcript.chapters", "plugins.run"}));
  EXPECT_EQ((*lib)->Sched, &sched);
  (*lib)->Close();
  ASSERT_TRUE(inner->Close().has_value());
}

TEST(OpenStoreTest, ReportsTheDataFolderWhenTheDatabaseCannotOpen) {
  testutil::TempDir tmp;
  std::filesystem::create_directories(tmp.Join("kov.db"));
  auto lib = OpenStore(tmp.Path());
  ASSERT_FALSE(lib.has_value());
  const std::string want = "opening the database in " + tmp.Path() + ": ";
  EXPECT_EQ(lib.error().Message().substr(0, want.size()), want) << lib.error().Message();
  EXPECT_GT(lib.error().Message().size(), want.size());
}

}  // namespace
}  // namespace lumbra::domain
