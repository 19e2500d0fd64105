#include "library/ingest/jobs_exec.h"
#include "library/ingest/jobs_exec_internal.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "core/format.h"
#include "core/json.h"
#include "diskguard/low_error.h"
#include "jobs/memstore.h"
#include "jobs/sched.h"
#include "jobs/update_log_test.h"
#include "library/ingest/ingest_testing_test.h"
#include "library/catalogue/item_rows.h"
#include "library/ingest/jobspec.h"
#include "library/library_internal.h"
#include "library/manager/executors.h"
#include "library/manager/manager_testing_test.h"
#include "library/testing_test.h"

namespace lumbra::library {
namespace {

namespace sqlitedb = store::sqlitedb;
using namespace std::chrono_literals;

// The keys of a JSON object, in order.
std::vector<std::string> keysOf(const core::Json& obj) {
  std::vector<std::string> out;
  for (const auto& [k, v] : obj.items()) out.push_back(k);
  return out;
}

TEST(IngestJobResultTest, LeavesOutWhatIsFalseOrEmpty) {
  IngestResult full;
  full.Item.ID = "01ITEM";
  full.Existing = true;
  full.Refreshed = true;
  full.Merged = MergeReport{.Tags = {"Red"}};
  full.Source = FileStamp{.Dev = 0, .Ino = 7, .Size = 3, .Mod = 9};
  core::Json all = ingestJobResult(full, true);
  EXPECT_EQ(keysOf(all),
            (std::vector<std::string>{"item", "existing", "refreshed", "merged",
                                      "source", "movable"}));
  EXPECT_EQ(all["source"].dump(), R"({"ino":7,"size":3,"mod":9})");

  IngestResult bare;
  bare.Item.ID = "01ITEM";
  bare.Merged = MergeReport{};  // a merge that changed nothing
  EXPECT_EQ(core::EncodeJSON(ingestJobResult(bare, false)),
            R"({"item":"01ITEM"})");
}

// A source the item still reads where it lies (a Live Photo's linked motion
// file, or a linked item's file) is never offered for removal: removing it
// would take the only copy away.
TEST(IngestJobResultTest, ASourceTheItemReadsInPlaceIsNotMovable) {
  libtest::TempDir tmp;
  const std::string clip = tmp.Path("clip.mov");
  libtest::WriteAll(clip, "motion");
  libtest::WriteAll(tmp.Path("other.mov"), "other");
  std::filesystem::create_symlink(clip, tmp.Path("alias.mov"));
  struct Case {
    const char* what;
    Item item;
    std::string source;
    bool in_place;
  };
  const Case kCases[] = {
      {"managed still with the source as its motion file",
       {.Storage = "managed", .RelPath = "a.heic", .Live = clip}, clip, true},
      {"the same motion file named through a link",
       {.Storage = "managed", .RelPath = "a.heic", .Live = clip},
       tmp.Path("alias.mov"), true},
      {"the same path written another way",
       {.Storage = "managed", .RelPath = "a.heic", .Live = clip},
       tmp.Path("./clip.mov"), true},
      {"a linked item's own file",
       {.Storage = "linked", .AbsPath = clip}, clip, true},
      {"a managed still with its motion inside the library",
       {.Storage = "managed", .RelPath = "a.heic", .Live = "clip.mov"}, clip,
       false},
      {"another file", {.Storage = "managed", .RelPath = "a.heic", .Live = clip},
       tmp.Path("other.mov"), false},
      {"a managed item", {.Storage = "managed", .RelPath = "a.png"}, clip,
       false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(readsInPlace(c.item, c.source), c.in_place) << c.what;
  }
}

TEST(IngestJobErrorTest, OnlyABusyFileIsTriedAgain) {
  diskguard::LowError low;
  low.Path = "/lib";
  low.Need = 100;
  struct Case {
    std::string what;
    core::Error err;
    std::string code, message;
    bool retryable;
  };
  const Case kCases[] = {
      {"no room", core::Wrap(low.ToError(), "ingest a.png"), "disk_full",
       low.Text(), false},
      {"changed while it came in",
       core::Errorf("ingest a.png: the file changed while it was copied: %w",
                    core::ErrBusy),
       "ingest_failed",
       "ingest a.png: the file changed while it was copied: busy", true},
      {"not a file",
       core::Errorf("ingest /x: not a regular file: %w",
                    core::ErrInvalidRequest),
       "ingest_failed", "ingest /x: not a regular file: invalid request",
       false},
      {"closed meanwhile",
       core::Errorf("library L: %w", core::ErrLibraryClosed), "library_closed",
       "the library this import was for is not open", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    core::Error got = ingestJobError(c.err);
    const auto* je = core::As<jobs::Error>(got);
    ASSERT_NE(je, nullptr);
    EXPECT_EQ(je->Code, c.code);
    EXPECT_EQ(je->Message, c.message);
    EXPECT_EQ(je->Retryable, c.retryable);
    EXPECT_NE(got.Cause(), nullptr) << "the failure stays reachable";
  }
  EXPECT_EQ(core::ErrBusy.Message(), "busy") << "the rows above assume it";
}

// A thumbnail maker that writes nothing and answers as it is told.
class FakeMaker : public Thumbnailer {
 public:
  struct Call {
    std::string path, kind, base;
  };
  core::Result<Thumb> Thumbnail(const core::Context&, std::string_view path,
                                std::string_view kind,
                                std::string_view base) override {
    std::lock_guard lock(mu);
    calls.push_back({std::string(path), std::string(kind), std::string(base)});
    if (during) during();
    if (!fail.empty()) return core::Fail(core::Error(fail));
    return Thumb{.State = "ready",
                 .Ext = "jpg",
                 .Width = 10,
                 .Height = 8,
                 .PrimaryColor = "#102030",
                 .SourceWidth = 100,
                 .SourceHeight = 80};
  }
  std::mutex mu;
  std::vector<Call> calls;
  std::string fail;
  std::function<void()> during;  // runs while a thumbnail is made
};

class JobsExecTest : public libtest::IngestTest {
 protected:
  JobsExecTest() {
    jobs::Options o;
    o.Store = &store_;
    o.Publish = [this](const jobs::Updated& ev) { log_.Note(ev); };
    sched_ = jobs::New(std::move(o));
    find_ = [this](std::string_view id) -> LibraryPtr {
      return lib_ != nullptr && lib_->ID() == id ? lib_ : nullptr;
    };
    sched_->Register(kIngestKind, IngestExecutor(find_));
    sched_->Register(kThumbKind, ThumbExecutor(find_, maker_));
    EXPECT_TRUE(sched_->Start(libtest::kIngestCtx));
  }
  ~JobsExecTest() override { (void)sched_->Close(); }

  // Submits the job and waits (bounded) for it to end.
  jobs::Job Run(const jobs::Spec& spec) {
    auto id = sched_->Submit(libtest::kIngestCtx, spec);
    EXPECT_TRUE(id) << id.error().Message();
    if (!id) return {};
    return log_.WaitEnded(*id, 20s);
  }
  // The stages the job reported.
  std::vector<std::string> Stages(const std::string& id) {
    return log_.Stages(id);
  }
  core::Json Result(const jobs::Job& job) {
    auto r = core::ParseJSON(job.Result);
    EXPECT_TRUE(r) << job.Result;
    return r ? *r : core::Json();
  }

  LibraryFinder find_;
  jobs::MemStore store_;
  std::unique_ptr<jobs::Sched> sched_;
  std::shared_ptr<FakeMaker> maker_ = std::make_shared<FakeMaker>();
  jobs::jobtest::UpdateLog log_;
};

TEST_F(JobsExecTest, IngestJobsBringFilesIn) {
  std::string path = Source("photo.JPG", libtest::kPNG);
  IngestOptions o;
  o.MoveSource = true;
  o.NoFollow = true;
  jobs::Job job = Run(IngestSpec(L().ID(), path, o));
  ASSERT_EQ(job.State, jobs::kSucceeded) << (job.Err ? job.Err->Message : "");
  core::Json res = Result(job);
  EXPECT_EQ(keysOf(res),
            (std::vector<std::string>{"item", "source", "movable"}));
  std::string id = res["item"];
  EXPECT_TRUE(ItemByID(L(), libtest::kIngestCtx, id));
  EXPECT_EQ(res["source"]["size"], libtest::kPNG.size());
  EXPECT_NE(Stages(job.ID), std::vector<std::string>{});
  EXPECT_EQ(Stages(job.ID).front(), "importing");

  IngestOptions merge = o;
  merge.Merge = true;
  merge.Tags = {"Beach"};
  jobs::Job again =
      Run(IngestSpec(L().ID(), Source("copy.png", libtest::kPNG), merge));
  ASSERT_EQ(again.State, jobs::kSucceeded);
  core::Json res2 = Result(again);
  EXPECT_EQ(keysOf(res2),
            (std::vector<std::string>{"item", "existing", "merged", "source",
                                      "movable"}));
  EXPECT_EQ(res2["item"], id);
  EXPECT_EQ(res2["merged"].dump(), R"({"tags":["Beach"]})");

  // A linked file stays where it is: its source may not be removed.
  IngestOptions linked = o;
  linked.Storage = "linked";
  jobs::Job link =
      Run(IngestSpec(L().ID(), Source("linked.txt", "linked"), linked));
  ASSERT_EQ(link.State, jobs::kSucceeded);
  EXPECT_EQ(keysOf(Result(link)), (std::vector<std::string>{"item", "source"}));
}

TEST_F(JobsExecTest, IngestJobsFailWithTheirCodes) {
  L();
  struct Case {
    std::string what;
    jobs::Spec spec;
    std::string code;
    std::string message;
  };
  const Case kCases[] = {
      {"a closed library",
       IngestSpec("01HNOTOPEN0000000000000000", Source("a.txt", "a"), {}),
       "library_closed", "the library this import was for is not open"},
      {"no path", IngestSpec(L().ID(), "", {}), "invalid_params",
       "library.ingest: bad params: no path"},
      {"a folder", IngestSpec(L().ID(), src_, {}), "ingest_failed",
       "ingest " + src_ + ": not a regular file: invalid request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    jobs::Job job = Run(c.spec);
    EXPECT_EQ(job.State, jobs::kFailed);
    ASSERT_TRUE(job.Err.has_value());
    EXPECT_EQ(job.Err->Code, c.code);
    EXPECT_EQ(job.Err->Message, c.message);
    EXPECT_FALSE(job.Err->Retryable);
    EXPECT_EQ(job.Attempt, 1) << "not retried";
  }

  // The library closes after the job found it.
  std::string id = L().ID();
  ASSERT_TRUE(L().Close());
  jobs::Job job = Run(IngestSpec(id, Source("late.txt", "late"), {}));
  EXPECT_EQ(job.State, jobs::kFailed);
  ASSERT_TRUE(job.Err.has_value());
  EXPECT_EQ(job.Err->Code, "library_closed");
  EXPECT_FALSE(job.Err->Retryable);
  EXPECT_EQ(job.Attempt, 1);
}

TEST_F(JobsExecTest, ThumbJobsMakeAndRecordThumbnails) {
  Item it = MustIn(Source("photo.png", libtest::kPNG)).Item;
  jobs::Job job = Run(ThumbSpec(L().ID(), it.ID));
  ASSERT_EQ(job.State, jobs::kSucceeded) << (job.Err ? job.Err->Message : "");
  EXPECT_EQ(job.Result, R"({"state":"ready","error":""})");
  EXPECT_EQ(Stages(job.ID).front(), "thumbnail");
  ASSERT_EQ(maker_->calls.size(), 1u);
  EXPECT_EQ(maker_->calls[0].path, L().FilePath(it));
  EXPECT_EQ(maker_->calls[0].kind, "image");
  EXPECT_EQ(maker_->calls[0].base, L().ThumbBase(it.ID));
  EXPECT_TRUE(std::filesystem::is_directory(
      std::filesystem::path(L().ThumbBase(it.ID)).parent_path()));
  Item after = *ItemByID(L(), libtest::kIngestCtx, it.ID);
  EXPECT_EQ(after.ThumbState, "ready");
  EXPECT_EQ(after.ThumbExt, "jpg");
  EXPECT_EQ(after.Width, 100) << "the source size fills an unknown size";

  // The maker fails: the item is recorded as failed and the job succeeds.
  maker_->fail = "cannot decode";
  jobs::Job failed = Run(ThumbSpec(L().ID(), it.ID));
  ASSERT_EQ(failed.State, jobs::kSucceeded);
  EXPECT_EQ(failed.Result, R"({"state":"failed","error":"cannot decode"})");
  EXPECT_EQ(ItemByID(L(), libtest::kIngestCtx, it.ID)->ThumbState, "failed");
}

TEST_F(JobsExecTest, ThumbJobsOfItemsThatCannotBeShown) {
  Item it = MustIn(Source("a.txt", "text")).Item;
  IngestOptions linked;
  linked.Storage = "linked";
  Item outside = MustIn(Source("b.txt", "outside"), linked).Item;
  L().SetTrust(TrustRefused);

  EXPECT_EQ(Run(ThumbSpec(L().ID(), "01HNOSUCHITEM0000000000000")).Result,
            R"({"gone":true})");
  EXPECT_EQ(Run(ThumbSpec(L().ID(), outside.ID)).Result, R"({"blocked":true})");
  EXPECT_TRUE(maker_->calls.empty());

  jobs::Job closed = Run(ThumbSpec("01HNOTOPEN0000000000000000", it.ID));
  EXPECT_EQ(closed.State, jobs::kFailed);
  EXPECT_EQ(closed.Err->Code, "library_closed");
  EXPECT_EQ(closed.Err->Message, "the library of this thumbnail is not open");

  jobs::Job bad = Run(ThumbSpec(L().ID(), ""));
  EXPECT_EQ(bad.Err->Code, "invalid_params");
}

TEST_F(JobsExecTest, ACoverGivesTwoThumbnails) {
  Item it = MustIn(Source("doc.txt", "words")).Item;
  testutil::WriteFile(L().ItemDir(it.ID) + "/cover-custom.png", libtest::kPNG);
  ASSERT_TRUE(internal::Writer(L()).Exec(
      libtest::kIngestCtx,
      "UPDATE items SET cover = 'cover-custom.png' WHERE id = ?",
      {sqlitedb::Value(it.ID)}));
  jobs::Job job = Run(ThumbSpec(L().ID(), it.ID));
  ASSERT_EQ(job.State, jobs::kSucceeded);
  ASSERT_EQ(maker_->calls.size(), 2u);
  EXPECT_EQ(maker_->calls[0].path, L().ItemDir(it.ID) + "/cover-custom.png");
  EXPECT_EQ(maker_->calls[0].kind, "image");
  EXPECT_EQ(maker_->calls[0].base, L().ThumbBase(it.ID));
  EXPECT_EQ(maker_->calls[1].path, L().FilePath(it));
  EXPECT_EQ(maker_->calls[1].kind, "text");
  EXPECT_EQ(maker_->calls[1].base, L().ThumbBase(it.ID) + ".own");
  EXPECT_EQ(ItemByID(L(), libtest::kIngestCtx, it.ID)->Width, 0)
      << "a cover's size is not the item's";
}

TEST_F(JobsExecTest, WithoutAMakerThumbJobsFailClearly) {
  sched_->Register(kThumbKind, ThumbExecutor(find_, nullptr));
  Item it = MustIn(Source("a.png", libtest::kPNG)).Item;
  jobs::Job job = Run(ThumbSpec(L().ID(), it.ID));
  EXPECT_EQ(job.State, jobs::kFailed);
  ASSERT_TRUE(job.Err.has_value());
  EXPECT_EQ(job.Err->Code, "no_thumbnailer");
  EXPECT_EQ(job.Err->Message, "no thumbnail maker is installed");
  EXPECT_FALSE(job.Err->Retryable);
  EXPECT_EQ(job.Attempt, 1);
  EXPECT_EQ(ItemByID(L(), libtest::kIngestCtx, it.ID)->ThumbState, "pending");
}

TEST_F(JobsExecTest, ACancelledThumbJobRecordsNothing) {
  Item it = MustIn(Source("photo.png", libtest::kPNG)).Item;
  auto [ctx, cancel] = core::WithCancel(libtest::kIngestCtx);
  maker_->during = cancel;
  auto exec = ThumbExecutor(find_, maker_);
  jobs::Job job;
  static_cast<jobs::Spec&>(job) = ThumbSpec(L().ID(), it.ID);
  job.ID = "J1";
  auto res = exec->Run(ctx, job, nullptr, nullptr);
  ASSERT_FALSE(res);
  EXPECT_TRUE(core::Is(res.error(), core::ErrCancelled))
      << res.error().Message();
  EXPECT_EQ(ItemByID(L(), libtest::kIngestCtx, it.ID)->ThumbState, "pending");
}

TEST_F(JobsExecTest, ReadyImagesGetTheirLookAlikePrint) {
  Item photo = MustIn(Source("photo.png", libtest::kPNG)).Item;
  Item text = MustIn(Source("a.txt", "words")).Item;
  struct Case {
    std::string what;
    std::string item;
    std::string fail;       // of the maker
    std::string look_fail;  // of the print
    std::string result;
    int prints;
  };
  const Case kCases[] = {
      {"a ready image", photo.ID, "", "", R"({"state":"ready","error":""})",
       1},
      {"the print fails", photo.ID, "", "no model",
       R"({"state":"ready","error":""})", 1},
      {"not an image", text.ID, "", "", R"({"state":"ready","error":""})", 0},
      {"no thumbnail", photo.ID, "cannot decode", "",
       R"({"state":"failed","error":"cannot decode"})", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    int prints = 0;
    std::string look_fail = c.look_fail;
    LookPrintFunc look = [&](Library& lib, const core::Context&,
                             std::string_view id) -> core::Result<void> {
      EXPECT_EQ(&lib, &L());
      EXPECT_EQ(id, c.item);
      ++prints;
      if (!look_fail.empty()) return core::Fail(core::Error(look_fail));
      return {};
    };
    maker_->fail = c.fail;
    auto exec = ThumbExecutor(find_, maker_, look);
    jobs::Job job;
    static_cast<jobs::Spec&>(job) = ThumbSpec(L().ID(), c.item);
    job.ID = "J1";
    auto res = exec->Run(libtest::kIngestCtx, job, nullptr, nullptr);
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(*res, c.result);
    EXPECT_EQ(prints, c.prints);
  }
}

TEST_F(JobsExecTest, AThumbJobWhoseLibraryClosesFailsAsClosed) {
  Item it = MustIn(Source("photo.png", libtest::kPNG)).Item;
  ASSERT_TRUE(L().Close());
  jobs::Job job = Run(ThumbSpec(lib_->ID(), it.ID));
  EXPECT_EQ(job.State, jobs::kFailed);
  ASSERT_TRUE(job.Err.has_value());
  EXPECT_EQ(job.Err->Code, "library_closed");
  EXPECT_EQ(job.Err->Message, "the library of this thumbnail is not open");
  EXPECT_FALSE(job.Err->Retryable);
  EXPECT_EQ(job.Attempt, 1);
}

using ManagerExecTest = libtest::ManagerTest;

TEST_F(ManagerExecTest, TheIngestExecutorFindsTheManagersLibraries) {
  ASSERT_TRUE(M()->Main()->Start(libtest::kCtx));
  LibraryPtr lib = M()->Main()->Current();
  ASSERT_NE(lib, nullptr);
  std::string file = tmp_.Join("note.txt");
  testutil::WriteFile(file, "hello");
  auto exec = IngestExecutor(M());
  jobs::Job job;
  static_cast<jobs::Spec&>(job) = IngestSpec(lib->ID(), file, {});
  job.ID = "J1";
  auto res = exec->Run(libtest::kCtx, job, nullptr, nullptr);
  ASSERT_TRUE(res) << res.error().Message();
  auto item = core::ParseJSON(*res);
  ASSERT_TRUE(item);
  EXPECT_TRUE(
      ItemByID(*lib, libtest::kCtx, (*item)["item"].get<std::string>()));

  // Once the window lets the library go, the job finds it closed.
  ASSERT_TRUE(M()->Main()->Close());
  auto closed = exec->Run(libtest::kCtx, job, nullptr, nullptr);
  ASSERT_FALSE(closed);
  const auto* err = core::As<jobs::Error>(closed.error());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Code, "library_closed");
}

}  // namespace
}  // namespace lumbra::library
