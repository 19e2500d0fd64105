#include "media/meta.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>

#include "media/item_meta.h"
#include "testutil/testutil.h"

namespace lumbra::media {
namespace {

Meta FullRecord() {
  Meta m;
  m.V = 0;  // written as 1 whatever the caller set
  m.Source = {.Size = 1234, .MTime = 1714557600123};
  m.Container = "mov,mp4,m4a,3gp,3g2,mj2";
  m.BitRate = 512000;
  m.Video = media::Video{.Codec = "hevc",
                         .Tag = "hvc1",
                         .Width = 1920,
                         .Height = 1080,
                         .FPS = 29.97002997,
                         .Rotation = 90,
                         .HDR = "hlg"};
  m.Audio = media::Audio{.Codec = "aac", .SampleRate = 48000, .Channels = 2};
  m.VideoStreams = 1;
  m.AudioStreams = 2;
  m.Camera = media::Camera{.Make = "Maker",
                           .ISO = 100,
                           .Flash = true,
                           .GPS = media::GPS{.Lat = -33.5, .Lon = 0}};
  m.Tags = {{"title", "A <b>"}, {"artist", "Someone"}};
  m.Keywords = {"one", "two"};
  m.Preview = Plan{.Action = "direct",
                   .Why = "MP4/MOV with hevc",
                   .Video = "hevc",
                   .Audio = "aac"};
  return m;
}

TEST(MetaTest, EncodesInFieldOrderLeavingOutEmptyValues) {
  EXPECT_EQ(
      FullRecord().Encode(),
      R"({"v":1,"source":{"size":1234,"mtime":1714557600123},)"
      R"("container":"mov,mp4,m4a,3gp,3g2,mj2","bitRate":512000,)"
      R"("video":{"codec":"hevc","tag":"hvc1","width":1920,"height":1080,"fps":29.97,)"
      R"("rotation":90,"hdr":"hlg"},)"
      R"("audio":{"codec":"aac","sampleRate":48000,"channels":2},)"
      R"("videoStreams":1,"audioStreams":2,)"
      R"("camera":{"make":"Maker","iso":100,"flash":true,"gps":{"lat":-33.5,"lon":0}},)"
      R"("tags":{"artist":"Someone","title":"A \u003cb\u003e"},"keywords":["one","two"],)"
      R"("preview":{"action":"direct","why":"MP4/MOV with hevc","video":"hevc",)"
      R"("audio":"aac"}})");

  // The zero record keeps its version and source; "always" keys stay.
  Meta empty;
  empty.Video = media::Video{};
  empty.Camera = media::Camera{};  // all zero: not stored
  empty.Image = media::Image{.Orientation = 1, .Frames = 1};
  empty.PDF = media::PDF{.PageWidth = 612.00049, .PageHeight = 791.9996};
  empty.Error = "probe failed";
  EXPECT_EQ(
      empty.Encode(),
      R"({"v":1,"source":{"size":0,"mtime":0},"video":{"codec":"","width":0,"height":0},)"
      R"("image":{},"pdf":{"pageWidth":612,"pageHeight":792},"error":"probe failed"})");
}

TEST(MetaTest, DecodesWhatItEncodes) {
  Meta m = FullRecord();
  auto back = DecodeMeta(m.Encode());
  ASSERT_TRUE(back.has_value());
  m.V = 1;
  m.Video->FPS = 29.97;
  EXPECT_EQ(*back, m);
}

TEST(MetaTest, RecordsThatAreNotVersionOneReadAsAbsent) {
  const char* kCases[] = {
      "",
      "not json",
      "[]",
      R"({"v":2,"source":{"size":1,"mtime":2}})",
      R"({"source":{"size":1,"mtime":2}})",
      R"({"v":1,"video":{"codec":7}})",
      R"({"v":1,"keywords":"one"})",
      R"({"v":1,"source":"x"})",
  };
  for (const char* data : kCases)
    EXPECT_FALSE(DecodeMeta(data).has_value()) << data;
  auto ok = DecodeMeta(
      R"({"v":1,"source":{"size":1,"mtime":2},"unknown":true,"video":null})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->Source, (Stamp{1, 2}));
  EXPECT_FALSE(ok->Video.has_value());
}

TEST(MetaTest, StoredRecordsAreFreshUntilTheFileChanges) {
  testutil::TempDir dir;
  std::string path = dir.Join("clip.mp4");
  testutil::WriteFile(path, "twelve bytes");
  auto stamp = StampOf(path);
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stamp->Size, 12);
  Meta m;
  m.Source = *stamp;
  m.Container = "mp4";
  std::string stored = m.Encode();

  StoredMeta now = CheckStored(stored, path);
  EXPECT_TRUE(now.fresh);
  EXPECT_EQ(now.meta.Container, "mp4");

  // Same size, a new modification time: stale, still read.
  struct timeval times[2] = {{1000, 0}, {1000, 500000}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
  StoredMeta touched = CheckStored(stored, path);
  EXPECT_FALSE(touched.fresh);
  EXPECT_EQ(touched.meta.Container, "mp4");
  EXPECT_EQ(StampOf(path)->MTime, 1000500);
  EXPECT_EQ(StampOf(path)->Time().time_since_epoch(),
            std::chrono::milliseconds(1000500));

  StoredMeta gone = CheckStored(stored, dir.Join("missing"));
  EXPECT_FALSE(gone.fresh);
  EXPECT_EQ(gone.meta.Container, "mp4");

  StoredMeta newer = CheckStored(R"({"v":2})", path);
  EXPECT_FALSE(newer.fresh);
  EXPECT_EQ(newer.meta, Meta{});
  EXPECT_FALSE(StampOf(dir.Join("missing")).has_value());
}

}  // namespace
}  // namespace lumbra::media
