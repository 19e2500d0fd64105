#include "dsp/wav/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lumbra::dsp::wav {
namespace {

// A source over bytes in memory, handing out at most `step` bytes a read
// (as a pipe does), optionally failing once the bytes are used up.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string bytes, size_t step = 1 << 20,
                        bool fail_at_end = false)
      : bytes_(std::move(bytes)), step_(step), fail_(fail_at_end) {}
  core::Result<size_t> ReadSome(std::span<uint8_t> out) override {
    size_t n = std::min({out.size(), step_, bytes_.size() - pos_});
    if (n == 0 && fail_) return core::Fail("pipe broke");
    std::memcpy(out.data(), bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
  size_t step_;
  bool fail_;
};

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, uint32_t(v));
  Put32(s, uint32_t(v >> 32));
}

std::string Chunk(std::string_view id, std::string_view payload) {
  std::string s(id);
  Put32(s, uint32_t(payload.size()));
  s += payload;
  if (payload.size() % 2) s += '\0';
  return s;
}

std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::string p;
  Put16(p, tag);
  Put16(p, channels);
  Put32(p, rate);
  Put32(p, rate * channels * bits / 8);
  Put16(p, uint16_t(channels * bits / 8));
  Put16(p, bits);
  return Chunk("fmt ", p);
}

// A RIFF file of the chunks, then a data chunk of the samples whose size
// field is data_size (the samples' length when negative).
std::string Wave(std::string chunks, std::string samples,
                 int64_t data_size = -1, std::string_view magic = "RIFF") {
  std::string s(magic);
  Put32(s, 0);
  s += "WAVE" + chunks + "data";
  Put32(s, data_size < 0 ? uint32_t(samples.size()) : uint32_t(data_size));
  return s + samples;
}

core::Result<std::unique_ptr<Reader>> Open(std::string bytes, size_t step = 1 << 20) {
  return Reader::New(std::make_unique<MemorySource>(std::move(bytes), step));
}

// Every read's sample count until the end of the stream.
std::vector<size_t> Counts(Reader& r, size_t buffer) {
  std::vector<float> dst(buffer);
  std::vector<size_t> counts;
  for (;;) {
    auto n = r.Read(dst);
    EXPECT_TRUE(n.has_value()) << n.error().Message();
    if (!n || *n == 0) return counts;
    counts.push_back(*n);
  }
}

TEST(WavReaderTest, StereoFramesComeInWholeBufferfuls) {
  std::string samples(400 * 4, '\0');
  auto r = Open(Wave(Fmt(1, 2, 44100, 16), samples), 1000);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)->format(), (Format{44100, 2, Encoding::kPCM16}));
  EXPECT_EQ((*r)->Frames(), 400);
  EXPECT_EQ(Counts(**r, 300), (std::vector<size_t>{300, 300, 200}));
}

TEST(WavReaderTest, ConvertsEachEncoding) {
  struct Case {
    const char* name;
    uint16_t tag, bits;
    std::string bytes;
    std::vector<float> want;
  };
  double d = 0.25;
  std::string f64(8, '\0');
  std::memcpy(f64.data(), &d, 8);
  float f = -0.5f;
  std::string f32(4, '\0');
  std::memcpy(f32.data(), &f, 4);
  const Case kCases[] = {
      {"pcm8", 1, 8, std::string("\x00\x80\xff", 3), {-1.0f, 0.0f, 0.9921875f}},
      {"pcm16", 1, 16, std::string("\x00\x80\xff\x7f", 4),
       {-1.0f, 32767.0f / 32768.0f}},
      {"pcm24", 1, 24, std::string("\x00\x00\x80\x00\x00\x40", 6), {-1.0f, 0.5f}},
      {"pcm32", 1, 32, std::string("\x00\x00\x00\x80\x00\x00\x00\xc0", 8),
       {-1.0f, -0.5f}},
      {"f32", 3, 32, f32, {-0.5f}},
      {"f64", 3, 64, f64, {0.25f}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = Open(Wave(Fmt(c.tag, 1, 8000, c.bits), c.bytes));
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ(String((*r)->format().Encoding), c.name);
    std::vector<float> dst(16);
    auto n = (*r)->Read(dst);
    ASSERT_TRUE(n.has_value());
    dst.resize(*n);
    EXPECT_EQ(dst, c.want);
  }
}

TEST(WavReaderTest, ExtensibleFloatHeader) {
  std::string p;
  Put16(p, 0xFFFE);
  Put16(p, 1);
  Put32(p, 16000);
  Put32(p, 64000);
  Put16(p, 4);
  Put16(p, 32);
  Put16(p, 22);       // extension size
  Put16(p, 32);       // valid bits
  Put32(p, 4);        // channel mask
  Put16(p, 3);        // sub-format: float
  p += std::string(14, 'x');
  auto r = Open(Wave(Chunk("fmt ", p), std::string(8, '\0')));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)->format().Encoding, Encoding::kF32);
}

TEST(WavReaderTest, RF64SizeFromDs64) {
  std::string ds64;
  Put64(ds64, 8'000'000'036);   // RIFF size
  Put64(ds64, 8'000'000'000);   // data size
  Put64(ds64, 0);               // sample count
  auto r = Open(Wave(Chunk("ds64", ds64) + Fmt(1, 1, 48000, 24), std::string(6, '\0'),
                     0xFFFFFFFF, "RF64"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ((*r)->Frames(), 2'666'666'666);
}

TEST(WavReaderTest, UnknownDataSizeReadsToTheEnd) {
  for (int64_t size : {int64_t(0), int64_t(0xFFFFFFFF)}) {
    // Five frames of 16-bit stereo and half a frame more.
    auto r = Open(Wave(Fmt(1, 2, 8000, 16), std::string(22, '\0'), size), 3);
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_EQ((*r)->Frames(), -1);
    EXPECT_EQ(Counts(**r, 4), (std::vector<size_t>{4, 4, 2}));
  }
}

TEST(WavReaderTest, FileEndingMidFrameGivesTheWholeFrames) {
  std::string bytes = Wave(Fmt(1, 2, 8000, 16), std::string(40, '\0'));
  bytes.resize(bytes.size() - 6);  // 8 frames and half a frame
  auto r = Open(bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(Counts(**r, 100), (std::vector<size_t>{16}));
}

TEST(WavReaderTest, OddChunksAreSkippedWithTheirPad) {
  auto r = Open(Wave(Chunk("LIST", "123456789") + Fmt(1, 1, 8000, 8) +
                         Chunk("junk", std::string(70000, 'j')),
                     std::string("\x80\x80", 2)),
                7);
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(Counts(**r, 10), (std::vector<size_t>{2}));
}

TEST(WavReaderTest, RefusesBadHeaders) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* want;
  };
  std::string huge_list = "RIFF";
  Put32(huge_list, 0);
  huge_list += "WAVELIST";
  Put32(huge_list, 4'294'967'294u);
  huge_list += std::string(1000, 'x');
  const Case kCases[] = {
      {"not wave", std::string("RIFF\0\0\0\0AVI ", 12) + Fmt(1, 1, 8000, 16), "wav: invalid file"},
      {"short", "RIFF", "wav: invalid file"},
      {"no data", std::string("RIFF\0\0\0\0WAVE", 12) + Fmt(1, 1, 8000, 16), "wav: invalid file"},
      {"data before fmt", Wave("", std::string(2, '\0')), "wav: invalid file"},
      {"65 channels", Wave(Fmt(1, 65, 8000, 16), ""),
       "wav: invalid file: dsp: invalid audio format: rate 8000, channels 65, pcm16"},
      {"rate 0", Wave(Fmt(1, 1, 0, 16), ""),
       "wav: invalid file: dsp: invalid audio format: rate 0, channels 1, pcm16"},
      {"12 bits", Wave(Fmt(1, 1, 8000, 12), ""),
       "wav: invalid file: format tag 1, 12 bits"},
      {"float 16", Wave(Fmt(3, 1, 8000, 16), ""),
       "wav: invalid file: format tag 3, 16 bits"},
      {"small fmt", Wave(Chunk("fmt ", "0123456789"), ""), "wav: invalid file"},
      {"huge LIST on a short pipe", huge_list, "wav: invalid file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto r = Open(c.bytes, 512);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_TRUE(r.error().Is(ErrInvalidFile));
  }
}

TEST(WavReaderTest, BufferShorterThanAFrameIsAnError) {
  auto r = Open(Wave(Fmt(1, 2, 8000, 16), std::string(8, '\0')));
  ASSERT_TRUE(r.has_value());
  float one[1];
  auto n = (*r)->Read(one);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(),
            "wav: a buffer of 1 samples holds no frame of 2 channels");
}

TEST(WavReaderTest, SourceFailureAfterFramesComesOnTheNextRead) {
  std::string bytes = Wave(Fmt(1, 1, 8000, 16), std::string(6, '\0'), 0);
  auto r = Reader::New(std::make_unique<MemorySource>(bytes, 1 << 20, true));
  ASSERT_TRUE(r.has_value());
  std::vector<float> dst(10);
  auto n = (*r)->Read(dst);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 3u);
  n = (*r)->Read(dst);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().Message(), "pipe broke");
}

TEST(WavEncodingTest, NamesAndWidths) {
  EXPECT_EQ(String(Encoding(9)), "encoding(9)");
  EXPECT_EQ(Bits(Encoding(9)), 0);
  EXPECT_EQ((Format{8000, 3, Encoding::kPCM24}).FrameBytes(), 9);
}

}  // namespace
}  // namespace lumbra::dsp::wav
