#include "collect/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "jobs/null_scheduler_test.h"
#include "jobs/scheduler.h"
#include "library/catalogue/folders.h"
#include "library/ingest/jobspec.h"
#include "library/library.h"
#include "testutil/testutil.h"

namespace lumbra::collect {
namespace {

const core::Context kCtx = core::Context::Background();

// Records the specs it is given; fails the submission numbered fail_at.
class RecordingScheduler : public jobs::jobtest::NullScheduler {
 public:
  core::Result<std::string> Submit(const core::Context&,
                                   const jobs::Spec& spec) override {
    if (static_cast<int>(specs.size()) + 1 == fail_at) {
      return core::Fail(core::Error("store is full"));
    }
    specs.push_back(spec);
    return "job" + std::to_string(specs.size());
  }

  std::vector<jobs::Spec> specs;
  int fail_at = 0;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = library::Create(kCtx, tmp_.Join("One.lumbralib"), "One", {});
    ASSERT_TRUE(made) << made.error().Message();
    lib_ = *made;
    ServiceOptions o;
    o.Current = [this] { return current_ ? lib_ : nullptr; };
    o.ByID = [this](std::string_view id) -> std::shared_ptr<library::Library> {
      return lib_->ID() == id ? lib_ : nullptr;
    };
    o.Sched = &sched_;
    o.HoldJob = [this](std::string_view lib, std::string_view job) {
      held_[std::string(job)] = std::string(lib);
    };
    svc_ = std::make_unique<Service>(std::move(o));
  }
  void TearDown() override { (void)lib_->Close(); }

  std::string File(const std::string& rel, const std::string& data = "data") {
    testutil::WriteFile(tmp_.Join(rel), data);
    return tmp_.Join(rel);
  }
  nlohmann::json Params(size_t i) {
    return nlohmann::json::parse(sched_.specs.at(i).Params);
  }

  testutil::TempDir tmp_;
  library::LibraryPtr lib_;
  bool current_ = true;
  RecordingScheduler sched_;
  std::map<std::string, std::string> held_;
  std::unique_ptr<Service> svc_;
};

TEST_F(ServiceTest, OneIngestJobPerFileFoldersExpanded) {
  std::string one = File("one.png");
  File("dir/b.txt");
  File("dir/a.txt");
  File("dir/.hidden.txt");
  File("dir/id_rsa");
  File("dir/node_modules/x.js");
  File("dir/sub/c.txt");
  library::Folder f;
  f.Name = "Inbox";
  auto folder = library::CreateFolder(*lib_, kCtx, f);
  ASSERT_TRUE(folder);

  ImportRequest req;
  req.Pieces = {{.Path = one, .Name = "First", .SourceURL = "https://e.com/1"},
                {.Path = tmp_.Join("dir")}};
  req.Folders = {folder->ID, "no-such-folder"};
  req.Tags = {"red"};
  req.Priority = 3;
  auto got = svc_->Submit(kCtx, req);
  ASSERT_TRUE(got) << got.error().Message();

  std::vector<Submitted> want = {{"job1", one},
                                 {"job2", tmp_.Join("dir/a.txt")},
                                 {"job3", tmp_.Join("dir/b.txt")},
                                 {"job4", tmp_.Join("dir/sub/c.txt")}};
  EXPECT_EQ(*got, want);
  ASSERT_EQ(sched_.specs.size(), 4u);
  EXPECT_EQ(sched_.specs[0].Kind, library::kIngestKind);
  EXPECT_EQ(sched_.specs[0].Title, "Import one.png");
  EXPECT_EQ(sched_.specs[0].Priority, 3);
  EXPECT_EQ(Params(0)["library"], lib_->ID());
  EXPECT_EQ(Params(0)["name"], "First");
  EXPECT_EQ(Params(0)["sourceURL"], "https://e.com/1");
  EXPECT_EQ(Params(0)["folders"], nlohmann::json::array({folder->ID}));
  EXPECT_EQ(Params(0)["tags"], nlohmann::json::array({"red"}));
  // The piece's name belongs to the piece's own file, not to a folder's.
  EXPECT_FALSE(Params(1).contains("name") && Params(1)["name"] != "");
  for (const auto& s : want) EXPECT_EQ(held_[s.Job], lib_->ID()) << s.Job;
}

TEST_F(ServiceTest, Failures) {
  ImportRequest req;
  req.Pieces = {{.Path = File("a.txt")}, {.Path = File("b.txt")}};
  req.Library = "elsewhere";
  auto r = svc_->Submit(kCtx, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("collect: the library this was for is not open: ", 0), 0u)
      << r.error().Message();

  req.Library = "";
  current_ = false;
  r = svc_->Submit(kCtx, req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(core::Is(r.error(), ErrNoLibrary));

  // The second submission fails after the first was made.
  current_ = true;
  sched_.fail_at = 2;
  r = svc_->Submit(kCtx, req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "collect b.txt: store is full");
  EXPECT_EQ(sched_.specs.size(), 1u);
}

TEST(ExpandReportTest, LimitsAndReasons) {
  testutil::TempDir tmp;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", ".e.txt"}) {
    testutil::WriteFile(tmp.Join(std::string("in/") + name), "x");
  }
  testutil::WriteFile(tmp.Join("in/empty.txt"), "");
  std::filesystem::create_directories(tmp.Join("in/.git"));
  std::filesystem::create_symlink(tmp.Join("in/a.txt"), tmp.Join("in/link.txt"));

  Expanded all = ExpandReport(tmp.Join("in"), 10, 10);
  EXPECT_EQ(all.Files, (std::vector<std::string>{tmp.Join("in/a.txt"), tmp.Join("in/b.txt"),
                                                 tmp.Join("in/c.txt"), tmp.Join("in/d.txt")}));
  EXPECT_EQ(all.Skipped, (std::vector<Skip>{{tmp.Join("in/.e.txt"), "hidden", ""},
                                            {tmp.Join("in/.git"), "hidden", ""},
                                            {tmp.Join("in/empty.txt"), "empty", ""}}));

  // Two files taken; further ones reported until the skip list is full.
  Expanded few = ExpandReport(tmp.Join("in"), 2, 3);
  EXPECT_EQ(few.Files.size(), 2u);
  EXPECT_EQ(few.Skipped, (std::vector<Skip>{{tmp.Join("in/.e.txt"), "hidden", ""},
                                            {tmp.Join("in/.git"), "hidden", ""},
                                            {tmp.Join("in/c.txt"), "too many files", ""}}));
}

}  // namespace
}  // namespace lumbra::collect
