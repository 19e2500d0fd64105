#include "library/ingest/jobspec.h"
#include "library/ingest/jobspec_internal.h"

#include <gtest/gtest.h>

#include <string>

#include "jobs/params.h"

namespace lumbra::library {
namespace {

// Every option a job carried before "noPair" came, each set.
IngestOptions EveryOption() {
  IngestOptions o;
  o.Storage = "linked";
  o.Name = "Sunset";
  o.SourceURL = "https://example.org/?a=1&b=<2>";
  o.SourceApp = "Browser";
  o.Note = "a note";
  o.Folders = {"F1"};
  o.Tags = {"t"};
  o.TagSource = "ai";
  o.AllowDuplicate = true;
  o.Merge = true;
  o.MergeForAgent = true;
  o.Origin = "collect";
  o.MoveSource = true;
  o.NoFollow = true;
  o.Quiet = true;
  return o;
}

TEST(JobSpecTest, TheTemplatesOfTheLibraryJobs) {
  IngestOptions tagged;
  tagged.Tags = {"x", "y"};
  tagged.Quiet = true;
  const IngestOptions all = EveryOption();

  struct Case {
    const char* name;
    jobs::Spec spec;
    const char* kind;
    const char* lane;
    const char* title;
    const char* params;
  };
  const Case kCases[] = {
      {"ingest without options", IngestSpec("L", "/tmp/a.png", {}),
       "library.ingest", "io", "Import",
       R"({"library":"L","path":"/tmp/a.png"})"},
      {"ingest with tags and quiet", IngestSpec("L", "/tmp/a.png", tagged),
       "library.ingest", "io", "Import",
       R"({"library":"L","path":"/tmp/a.png","tags":["x","y"],"quiet":true})"},
      {"ingest with every option", IngestSpec("L", "/tmp/a b.png", all),
       "library.ingest", "io", "Import",
       R"({"library":"L","path":"/tmp/a b.png","storage":"linked",)"
       R"("name":"Sunset","sourceURL":"https://example.org/?a=1\u0026b=\u003c2\u003e",)"
       R"("sourceApp":"Browser","note":"a note","folders":["F1"],"tags":["t"],)"
       R"("tagSource":"ai","allowDuplicate":true,"merge":true,)"
       R"("mergeForAgent":true,"origin":"collect","moveSource":true,)"
       R"("noFollow":true,"quiet":true})"},
      {"thumbnail", ThumbSpec("L", "ITEM"), "library.thumb", "thumb",
       "Thumbnail", R"({"library":"L","item":"ITEM"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spec.Kind, c.kind);
    EXPECT_EQ(c.spec.Lane, c.lane);
    EXPECT_EQ(c.spec.Priority, 0);
    EXPECT_EQ(c.spec.Title, c.title);
    EXPECT_EQ(c.spec.Params, c.params);
    EXPECT_EQ(c.spec.Owner, "library:L");
    EXPECT_TRUE(c.spec.Idempotent);
    EXPECT_EQ(c.spec.MaxAttempts, 0);  // the scheduler's default
    EXPECT_TRUE(c.spec.After.empty());
  }
}

TEST(JobSpecTest, TheParametersReadBackAsTheyWereGiven) {
  IngestOptions opts;
  opts.Storage = "managed";
  opts.Folders = {"A", "B"};
  opts.MoveSource = true;
  opts.Origin = "tools";
  jobs::Job job;
  static_cast<jobs::Spec&>(job) = IngestSpec("L", "/x/y.jpg", opts);
  auto [ingest, err] = jobs::Params<IngestParams>(job);
  ASSERT_FALSE(err) << err->Message;
  IngestParams want{opts};
  want.Library = "L";
  want.Path = "/x/y.jpg";
  EXPECT_EQ(ingest, want);

  static_cast<jobs::Spec&>(job) = ThumbSpec("L", "I");
  auto [thumb, terr] = jobs::Params<ThumbParams>(job);
  ASSERT_FALSE(terr);
  EXPECT_EQ(thumb, (ThumbParams{.Library = "L", .Item = "I"}));

  job.Kind = "library.ingest";
  job.Params = R"({"library":"L","path":"/a","tags":"x"})";
  auto [bad, berr] = jobs::Params<IngestParams>(job);
  ASSERT_TRUE(berr);
  EXPECT_EQ(berr->Code, "invalid_params");
}

TEST(JobSpecTest, IngestOptionsAreWrittenAndReadAsOneRecord) {
  IngestOptions unpaired;
  unpaired.NoPair = true;
  unpaired.Folders = {"F1"};

  // The parameters are the bytes stored jobs hold: they must keep decoding to
  // the same options, and the same options must keep encoding to them.
  struct Case {
    const char* name;
    IngestOptions options;
    const char* params;
  };
  const Case kCases[] = {
      {"no options", {}, R"({"library":"L","path":"/p/a.png"})"},
      {"every option a stored job may hold", EveryOption(),
       R"({"library":"L","path":"/p/a.png","storage":"linked",)"
       R"("name":"Sunset","sourceURL":"https://example.org/?a=1\u0026b=\u003c2\u003e",)"
       R"("sourceApp":"Browser","note":"a note","folders":["F1"],"tags":["t"],)"
       R"("tagSource":"ai","allowDuplicate":true,"merge":true,)"
       R"("mergeForAgent":true,"origin":"collect","moveSource":true,)"
       R"("noFollow":true,"quiet":true})"},
      {"no pairing", unpaired,
       R"({"library":"L","path":"/p/a.png","folders":["F1"],"noPair":true})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IngestSpec("L", "/p/a.png", c.options).Params, c.params);

    jobs::Job job;
    job.Kind = std::string(kIngestKind);
    job.Params = c.params;
    auto [got, err] = jobs::Params<IngestParams>(job);
    ASSERT_FALSE(err) << err->Message;
    EXPECT_EQ(static_cast<const IngestOptions&>(got), c.options);
    EXPECT_EQ(got.Library, "L");
    EXPECT_EQ(got.Path, "/p/a.png");
  }
}

TEST(JobSpecTest, ErrStringIsEmptyWithoutAnError) {
  EXPECT_EQ(errString(std::nullopt), "");
  EXPECT_EQ(errString(core::Error("no thumbnail")), "no thumbnail");
}

}  // namespace
}  // namespace lumbra::library
