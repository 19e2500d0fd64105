#include "livephoto/ids.h"

#include <gtest/gtest.h>

#include <string>

#include "ffmpeg/test_util.h"
#include "testutil/testutil.h"

namespace lumbra::livephoto {
namespace {

std::string LE16(uint32_t v) { return {char(v & 255), char(v >> 8 & 255)}; }
std::string LE32(uint32_t v) { return LE16(v & 0xFFFF) + LE16(v >> 16); }
std::string BE16(uint32_t v) { return {char(v >> 8 & 255), char(v & 255)}; }
std::string BE32(uint32_t v) { return BE16(v >> 16) + BE16(v & 0xFFFF); }
std::string Box(std::string_view type, const std::string& payload) {
  return BE32(static_cast<uint32_t>(payload.size() + 8)) + std::string(type) +
         payload;
}

// Apple's maker note (big-endian) whose entry 17 holds id.
std::string AppleNote(const std::string& id) {
  std::string note = std::string("Apple iOS\0\0\x01MM", 14);
  note += BE16(1);  // one entry, at 14
  note += BE16(0x0011) + BE16(2) + BE32(static_cast<uint32_t>(id.size()));
  note += id.size() <= 4 ? id + std::string(4 - id.size(), '\0') : BE32(32);
  note += BE32(0);  // no next directory
  if (id.size() > 4) note += id;
  return note;
}

// Little-endian Exif TIFF data: IFD0 → Exif IFD → maker note.
std::string ExifTIFF(const std::string& note) {
  std::string t = "II" + LE16(42) + LE32(8);
  t += LE16(1) + LE16(0x8769) + LE16(4) + LE32(1) + LE32(26) + LE32(0);
  t += LE16(1) + LE16(0x927C) + LE16(7) +
       LE32(static_cast<uint32_t>(note.size())) + LE32(44) + LE32(0);
  return t + note;
}

std::string JPEGSegment(int code, const std::string& payload) {
  return std::string{'\xFF', char(code)} +
         BE16(static_cast<uint32_t>(payload.size() + 2)) + payload;
}

std::string JPEG(const std::string& tiff, int before = 0) {
  std::string j = "\xFF\xD8";
  j += JPEGSegment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>");
  for (int i = 0; i < before; ++i) j += JPEGSegment(0xE2, "pad");
  j += JPEGSegment(0xE1, std::string("Exif\0\0", 6) + tiff);
  return j + "\xFF\xDA" + BE16(2) + "scan";
}

// A HEIF whose Exif item holds tiff; with_iloc false leaves the location
// table out of the first "meta" (and puts a full one in a second).
std::string HEIF(const std::string& tiff, bool with_iloc = true) {
  std::string ftyp = Box("ftyp", "heic" + BE32(0) + "mif1");
  std::string infe = Box("infe", std::string("\x02\0\0\0", 4) + BE16(1) +
                                     BE16(0) + "Exif" + std::string(1, '\0'));
  std::string iinf = Box("iinf", std::string(4, '\0') + BE16(1) + infe);
  std::string hdlr =
      Box("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0'));
  auto build = [&](uint32_t offset) {
    std::string iloc =
        Box("iloc", std::string(4, '\0') + "\x44" + std::string(1, '\0') +
                        BE16(1) + BE16(1) + BE16(0) + BE16(1) + BE32(offset) +
                        BE32(static_cast<uint32_t>(tiff.size() + 4)));
    std::string meta = Box(
        "meta", std::string(4, '\0') + hdlr + iinf + (with_iloc ? iloc : ""));
    std::string later =
        with_iloc ? "" : Box("meta", std::string(4, '\0') + hdlr + iinf + iloc);
    return ftyp + meta + later;
  };
  std::string head = build(0);
  auto offset = static_cast<uint32_t>(head.size() + 8);
  return build(offset) + Box("mdat", BE32(0) + tiff);
}

class ReadTest : public ::testing::Test {
 protected:
  core::Result<void> ReadBytes(const std::string& name, const std::string& data,
                               library::LiveInfo* info) {
    std::string path = dir_.Join(name);
    testutil::WriteFile(path, data);
    return Read(path, info);
  }
  testutil::TempDir dir_;
};

TEST(KindOfTest, Table) {
  struct Case {
    const char* path;
    int kind;
  };
  const Case kCases[] = {
      {"/a/IMG_1.JPG", library::kStillHalf}, {"b.jpeg", library::kStillHalf},
      {"c.HEIC", library::kStillHalf},       {"d.heif", library::kStillHalf},
      {"/x/clip.MOV", library::kMotionHalf}, {"a.mp4", library::kNoHalf},
      {"dir.jpg/file", library::kNoHalf},    {"noext", library::kNoHalf},
      {"p.png", library::kNoHalf},
  };
  for (const auto& c : kCases) EXPECT_EQ(KindOf(c.path), c.kind) << c.path;
}

TEST_F(ReadTest, AMovieTaggedByFFmpeg) {
  std::string mov = dir_.Join("clip.mov");
  ASSERT_EQ(ffmpeg::testing::MakeMedia(
                {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2",
                 "-c:v", "libx264", "-metadata",
                 "com.apple.quicktime.content.identifier=ABC-123", "-movflags",
                 "use_metadata_tags", "file:" + mov}),
            "");
  library::LiveInfo info;
  auto r = Read(mov, &info);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(info.Half, library::kMotionHalf);
  EXPECT_EQ(info.ContentID, "ABC-123");
  EXPECT_NEAR(info.Duration, 2, 0.05);

  // Without the identifier: the error, with the duration beside it.
  std::string plain = dir_.Join("plain.mov");
  ASSERT_EQ(ffmpeg::testing::MakeClip(plain, "3"), "");
  library::LiveInfo none;
  auto missing = Read(plain, &none);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNoContentID));
  EXPECT_TRUE(missing.error().Is(library::ErrNoContentID));
  EXPECT_NEAR(none.Duration, 3, 0.05);
  EXPECT_EQ(none.ContentID, "");
}

TEST_F(ReadTest, Stills) {
  struct Case {
    const char* name;
    std::string file;
    std::string want;  // "" for ErrNoContentID
  };
  const std::string id = "6F1C3B54-94E1-4BB5-A0C4-D2B0F0C7E5E1";
  std::string padded_note = AppleNote(id + std::string("\0\0  ", 4));
  std::string not_apple = AppleNote(id);
  not_apple[12] = 'X';
  const Case kCases[] = {
      {"a.jpg", JPEG(ExifTIFF(AppleNote(id))), id},
      {"short.jpg", JPEG(ExifTIFF(AppleNote("AB"))), "AB"},
      {"padded.jpeg", JPEG(ExifTIFF(padded_note)), id},
      {"order.jpg", JPEG(ExifTIFF(not_apple)), ""},
      {"tiny-note.jpg", JPEG(ExifTIFF(AppleNote(id).substr(0, 18))), ""},
      {"late.jpg", JPEG(ExifTIFF(AppleNote(id)), 64), ""},
      {"b.heic", HEIF(ExifTIFF(AppleNote(id))), id},
      {"no-iloc.heic", HEIF(ExifTIFF(AppleNote(id)), false), ""},
      {"png.jpg", "\x89PNG\r\n\x1a\n0000", ""},
  };
  for (const auto& c : kCases) {
    library::LiveInfo info;
    auto r = ReadBytes(c.name, c.file, &info);
    EXPECT_EQ(info.Half, library::kStillHalf) << c.name;
    if (c.want.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_TRUE(r.error().Is(ErrNoContentID))
          << c.name << ": " << r.error().Message();
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().Message();
      EXPECT_EQ(info.ContentID, c.want) << c.name;
      EXPECT_EQ(info.Duration, 0);
    }
  }
}

TEST_F(ReadTest, FileErrors) {
  library::LiveInfo info;
  // Not a half: the file is never opened.
  auto other = Read(dir_.Join("missing.mp4"), &info);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().Is(ErrNoContentID));

  auto missing = Read(dir_.Join("missing.jpg"), &info);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().Is(ErrNoContentID));

  auto short_file = ReadBytes("short.heic", "\xFF\xD8", &info);
  ASSERT_FALSE(short_file);
  EXPECT_FALSE(short_file.error().Is(ErrNoContentID));
}

}  // namespace
}  // namespace lumbra::livephoto
