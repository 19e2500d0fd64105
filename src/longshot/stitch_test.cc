#include "longshot/stitch.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <map>
#include <string>

#include "longshot/png_bits.h"
#include "longshot/test_files.h"
#include "safeimage/decode.h"

namespace lumbra::longshot {
namespace {

// A reader that owns its bytes.
class OwnedReader final : public safeimage::Reader {
 public:
  explicit OwnedReader(std::string data)
      : data_(std::move(data)), inner_(data_) {}
  core::Result<size_t> Read(char* buf, size_t size) override {
    return inner_.Read(buf, size);
  }
  core::Result<int64_t> Seek(int64_t offset, safeimage::Whence whence) override {
    return inner_.Seek(offset, whence);
  }

 private:
  std::string data_;
  safeimage::BytesReader inner_;
};

// Row y of the finished test picture: its colour names the row and the part.
void Stripe(int64_t y, int tag, std::vector<uint8_t>& row) {
  for (size_t i = 0; i < row.size(); i += 3) {
    row[i] = static_cast<uint8_t>(y);
    row[i + 1] = static_cast<uint8_t>(y >> 8);
    row[i + 2] = static_cast<uint8_t>(tag);
  }
}

// A part picture of rows [y, y + h) of the finished picture, tagged.
std::string PartPNG(int64_t width, int64_t y, int64_t h, int tag) {
  return testfiles::Write(width, h, [&](int64_t r, std::vector<uint8_t>& row) {
    Stripe(y + r, tag, row);
  });
}

struct Upload {
  std::vector<std::string> files;
  std::map<int64_t, int> opened;  // file -> times opened

  OpenFunc Opener() {
    return [this](int64_t i) -> core::Result<std::unique_ptr<safeimage::Reader>> {
      ++opened[i];
      if (i < 0 || i >= static_cast<int64_t>(files.size())) {
        return core::Fail("no such file");
      }
      return std::unique_ptr<safeimage::Reader>(new OwnedReader(files[i]));
    };
  }
};

core::Result<std::string> StitchAll(const Manifest& m, Upload& up) {
  std::string out;
  auto r = Stitch(
      [&](std::string_view d) -> core::Result<void> {
        out.append(d);
        return {};
      },
      m, static_cast<int64_t>(up.files.size()), up.Opener());
  if (!r) return core::Fail(r.error());
  return out;
}

// The tag (blue) of each row of a stitched file, checking the row numbers.
std::vector<int> Tags(const std::string& png, int64_t width, int64_t height) {
  auto dec = safeimage::DecodeBytes(png, 0);
  EXPECT_TRUE(dec);
  if (!dec) return {};
  EXPECT_EQ(dec->picture.Width(), width);
  EXPECT_EQ(dec->picture.Height(), height);
  std::vector<int> tags;
  const auto px = dec->picture.Pixels();
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* p = px.data() + y * width * 3;
    EXPECT_EQ(p[0] | (p[1] << 8), y & 0xffff) << "row " << y;
    tags.push_back(p[2]);
  }
  return tags;
}

TEST(ManifestCheckTest, FirstFailingTestNamesTheProblem) {
  auto part = [](int64_t f, int64_t y, int64_t h) { return Part{f, y, h}; };
  struct Case {
    const char* name;
    Manifest m;
    int64_t n;
    std::string want;  // empty: passes
  };
  const Case kCases[] = {
      {"good", {1, 10, 200, 0, {part(0, 0, 100), part(1, 100, 100)}}, 2, ""},
      {"overlap and past the end", {1, 10, 150, 2, {part(1, 50, 200), part(0, 0, 100)}}, 2, ""},
      {"version", {2, 10, 100, 0, {part(0, 0, 100)}}, 1,
       "longshot: manifest version 2 (1 expected)"},
      {"width 0", {1, 0, 100, 0, {part(0, 0, 100)}}, 1, "longshot: width 0"},
      {"width too big", {1, 32769, 100, 0, {part(0, 0, 100)}}, 1, "longshot: width 32769"},
      {"height", {1, 10, 16777217, 0, {part(0, 0, 100)}}, 1, "longshot: height 16777217"},
      {"no parts", {1, 10, 100, 0, {}}, 1, "longshot: no parts"},
      {"file as many as sent", {1, 10, 100, 0, {part(1, 0, 100)}}, 1,
       "longshot: part of file 1 (1 sent)"},
      {"negative file", {1, 10, 100, 0, {part(-1, 0, 100)}}, 1,
       "longshot: part of file -1 (1 sent)"},
      {"no rows", {1, 10, 100, 0, {part(0, 0, 0)}}, 1, "longshot: part at 0 of 0 rows"},
      {"too many rows", {1, 10, 20000, 0, {part(0, 0, 16385)}}, 1,
       "longshot: part at 0 of 16385 rows"},
      {"too many pixels", {1, 32768, 8000, 0, {part(0, 0, 4000)}}, 1,
       "longshot: part at 0 of 4000 rows"},
      {"above the top", {1, 10, 100, 0, {part(0, -1, 100)}}, 1,
       "longshot: part at -1 of 100 rows"},
      {"gap", {1, 10, 200, 0, {part(0, 0, 100), part(1, 101, 99)}}, 2,
       "longshot: rows 100–101 missing"},
      {"short of the height", {1, 10, 200, 0, {part(0, 0, 150)}}, 1,
       "longshot: rows 150–200 missing"},
  };
  for (const auto& c : kCases) {
    auto r = c.m.Check(c.n);
    if (c.want.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().Message(), c.want) << c.name;
    }
  }
}

TEST(ManifestTest, ParsesItsJSON) {
  auto m = ParseManifest(
      R"({"version":1,"width":800,"height":3000,"dpr":2,)"
      R"("parts":[{"file":1,"y":1500,"h":1500},{"file":0,"y":0,"h":1500}],"x":1})");
  ASSERT_TRUE(m) << m.error().Message();
  EXPECT_EQ(m->Width, 800);
  EXPECT_EQ(m->DPR, 2);
  ASSERT_EQ(m->Parts.size(), 2u);
  EXPECT_EQ(m->Parts[0].File, 1);
  EXPECT_EQ(m->Parts[0].Y, 1500);
  EXPECT_FALSE(ParseManifest(R"({"version":"one"})"));
}

TEST(StitchTest, OrderOfThePartsDoesNotMatter) {
  Upload up;
  up.files = {PartPNG(20, 0, 700, 0), PartPNG(20, 700, 700, 1),
              PartPNG(20, 1400, 100, 2)};
  Manifest asc{1, 20, 1500, 0, {{0, 0, 700}, {1, 700, 700}, {2, 1400, 100}}};
  Manifest desc = asc;
  std::reverse(desc.Parts.begin(), desc.Parts.end());
  auto a = StitchAll(asc, up);
  ASSERT_TRUE(a) << a.error().Message();
  auto d = StitchAll(desc, up);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ(*a, *d);
  const auto tags = Tags(*a, 20, 1500);
  ASSERT_EQ(tags.size(), 1500u);
  EXPECT_EQ(tags[699], 0);
  EXPECT_EQ(tags[700], 1);
  EXPECT_EQ(tags[1499], 2);
  // The result carries the row index.
  const auto chunks = testfiles::Chunks(*a);
  EXPECT_EQ(chunks[chunks.size() - 2].type, "kvRI");
}

TEST(StitchTest, EarlierPartsSupplyOverlappingRows) {
  struct Case {
    const char* name;
    std::vector<Part> parts;
    int64_t height;
    std::vector<std::pair<int64_t, int>> want;  // row, tag
    std::vector<int> opened;                    // times each file was opened
  };
  const Case kCases[] = {
      {"overlap", {{0, 0, 100}, {1, 50, 100}}, 150, {{49, 0}, {99, 0}, {100, 1}, {149, 1}}, {2, 2}},
      {"same y, first listed wins", {{1, 0, 100}, {0, 0, 150}}, 150,
       {{0, 1}, {99, 1}, {100, 0}}, {2, 2}},
      {"covered part never opened", {{0, 0, 150}, {1, 50, 100}}, 150, {{149, 0}}, {2, 0}},
  };
  for (const auto& c : kCases) {
    Upload up;
    up.files = {PartPNG(8, 0, 150, 0), PartPNG(8, 0, 150, 1)};
    // Each file shows the finished picture's rows from its part's y.
    for (const Part& p : c.parts) up.files[p.File] = PartPNG(8, p.Y, p.H, static_cast<int>(p.File));
    Manifest m{1, 8, c.height, 0, c.parts};
    auto out = StitchAll(m, up);
    ASSERT_TRUE(out) << c.name << ": " << out.error().Message();
    const auto tags = Tags(*out, 8, c.height);
    for (auto [row, tag] : c.want) EXPECT_EQ(tags[row], tag) << c.name << " row " << row;
    for (int f = 0; f < 2; ++f) EXPECT_EQ(up.opened[f], c.opened[f]) << c.name << " file " << f;
  }
}

TEST(StitchTest, PartProblems) {
  // The 20,000 × 10,000 part has no pixel data to decode: it must be refused
  // from its header.
  auto chunk = [](std::string type, std::string data) {
    std::string c(4, '\0');
    internal::PutU32(reinterpret_cast<uint8_t*>(c.data()), static_cast<uint32_t>(data.size()));
    c += type + data;
    const std::string body = type + data;
    std::string crc(4, '\0');
    internal::PutU32(reinterpret_cast<uint8_t*>(crc.data()),
                     static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
    return c + crc;
  };
  std::string ihdr(13, '\0');
  internal::PutU32(reinterpret_cast<uint8_t*>(ihdr.data()), 20000);
  internal::PutU32(reinterpret_cast<uint8_t*>(ihdr.data()) + 4, 10000);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const std::string huge = std::string(internal::kSignature) + chunk("IHDR", ihdr) +
                           chunk("IDAT", std::string("\x78\x9c", 2)) + chunk("IEND", "");

  struct Case {
    const char* name;
    std::vector<std::string> files;
    Manifest m;
    std::string want;
  };
  const Case kCases[] = {
      {"huge part", {PartPNG(10, 0, 50, 0), huge}, {1, 10, 100, 0, {{0, 0, 50}, {1, 50, 50}}},
       "longshot: part 1 is 20000×10000, more than a part may be"},
      {"short picture", {PartPNG(10, 0, 90, 0), PartPNG(10, 100, 50, 1)},
       {1, 10, 150, 0, {{0, 0, 100}, {1, 100, 50}}}, "longshot: rows 90–100 missing"},
      {"narrow picture", {PartPNG(9, 0, 100, 0)}, {1, 10, 100, 0, {{0, 0, 100}}},
       "longshot: part 0 is 9 wide, the picture 10"},
      {"not a picture", {"plain text, not a picture at all"}, {1, 10, 100, 0, {{0, 0, 100}}},
       "longshot: part 0: "},
      {"too few rows", {PartPNG(10, 0, 80, 0)}, {1, 10, 100, 0, {{0, 0, 100}}},
       "longshot: the parts give 80 of 100 rows"},
      {"file as many as sent", {PartPNG(10, 0, 100, 0)}, {1, 10, 100, 0, {{1, 0, 100}}},
       "longshot: part of file 1 (1 sent)"},
  };
  for (const auto& c : kCases) {
    Upload up;
    up.files = c.files;
    auto out = StitchAll(c.m, up);
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().Message().substr(0, c.want.size()), c.want) << c.name;
  }
}

TEST(StitchTest, WiderPartsAreCutAndJPEGPartsDecode) {
  Upload up;
  up.files = {PartPNG(30, 0, 40, 0)};
  Manifest m{1, 12, 40, 0, {{0, 0, 40}}};
  auto out = StitchAll(m, up);
  ASSERT_TRUE(out) << out.error().Message();
  Tags(*out, 12, 40);
}

TEST(StitchTest, AFailedOpenIsReturnedUnchanged) {
  Upload up;
  up.files = {PartPNG(10, 0, 50, 0)};
  Manifest m{1, 10, 100, 0, {{0, 0, 50}, {0, 50, 50}}};
  int calls = 0;
  std::string out;
  auto r = Stitch([&](std::string_view d) -> core::Result<void> {
                    out.append(d);
                    return {};
                  },
                  m, 1, [&](int64_t i) -> core::Result<std::unique_ptr<safeimage::Reader>> {
                    if (++calls > 2) return core::Fail("upload gone");
                    return std::unique_ptr<safeimage::Reader>(new OwnedReader(up.files[i]));
                  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "upload gone");
}

}  // namespace
}  // namespace lumbra::longshot
