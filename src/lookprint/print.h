// Look prints: a small description of what a picture shows, made from its
// pixels alone, so that one picture scaled, recompressed, set on a wider
// plain canvas or slightly cut can be found again cheaply. A print holds the
// shape of the content without its plain margins, three perceptual hashes,
// an 8 × 8 and an n × n grid of grey levels and a flag for hashes that carry
// little information.
#ifndef LUMBRA_LOOKPRINT_PRINT_H_
#define LUMBRA_LOOKPRINT_PRINT_H_

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "safeimage/picture.h"

namespace lumbra::lookprint {

// The version of the recipe below; a stored print of another version counts
// as none.
inline constexpr int kLookPrintVersion = 2;
// The pixel limit of the pictures a print is made of (2048 × 2048).
inline constexpr int64_t kMaxPixels = 4194304;
// The side of every stored grid.
inline constexpr int kGridSide = 64;
// The longest side of the sampled picture.
inline constexpr int kMaxSamples = 512;

// The print of one picture. Aspect 0 is the zero print: every other field
// zero and no grid.
struct LookPrint {
  // Width ÷ height of the content after its plain margins are cut.
  double Aspect = 0;
  // Hashes of the content, of its inner 90 % and of its inner 80 %.
  std::array<uint64_t, 3> PHash{};
  // The first hash lies mostly on its own threshold.
  bool Weak = false;
  // Mean grey levels on 8 × 8 cells, row by row from the top.
  std::array<uint8_t, 64> Tiny{};
  // Mean grey levels on n × n cells, row by row.
  std::vector<uint8_t> Grid;

  bool operator==(const LookPrint&) const = default;
};

// A picture sampled for printing: a luminance and the red, green and blue
// bytes (laid over white) per sample, and the summed-area table of the
// luminances once Table() is asked.
class Grey {
 public:
  Grey() = default;
  Grey(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  float Luma(int x, int y) const { return luma_[Index(x, y)]; }
  // The sample's red (0), green (1) or blue (2) byte.
  uint8_t Channel(int x, int y, int c) const { return rgb_[Index(x, y) * 3 + c]; }
  // Sets a sample and its luminance 0.299 r + 0.587 g + 0.114 b.
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b);

  // The summed-area table, (width + 1) × (height + 1), row 0 and column 0
  // zero; made on first use.
  const std::vector<double>& Table() const;

  // The content rectangle {x0, y0, x1, y1} (ends exclusive) after the plain
  // margins are cut: a strip is plain when at most 2 % of its samples differ
  // by more than 10 in a channel from the strip's median of that channel.
  // Every side cut at all loses one sample more.
  std::array<int, 4> Trim() const;

  // The cols × rows cell means over the rectangle (x0, y0)–(x1, y1) in
  // samples, row by row; a cell outside the picture is 0.
  std::vector<double> Cells(int cols, int rows, double x0, double y0,
                            double x1, double y1) const;

 private:
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) * width_ + x;
  }
  double At(double x, double y) const;
  bool PlainRow(int y, int x0, int x1) const;
  bool PlainColumn(int x, int y0, int y1) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<float> luma_;
  std::vector<uint8_t> rgb_;
  mutable std::vector<double> table_;
};

// The step of the sampling of a width × height picture, such that the longer
// side keeps at most kMaxSamples samples.
int SampleStep(int64_t width, int64_t height);

// Samples the picture every SampleStep pixels without filtering, over white:
// 8-bit colour with alpha by its straight alpha, opaque 8-bit colour as
// decoded, 16-bit colour by its premultiplied value. A picture of another
// sample type gives an empty Grey.
Grey GreyOf(const safeimage::Picture& picture);

// The hash of 32 × 32 cell means (row by row) and its weak flag: the
// unscaled 8 × 8 DCT, bit k set when coefficient k is above the median of
// coefficients 1 to 63, bit 0 when coefficient 1 is above 0.
struct Hash {
  uint64_t bits = 0;
  bool weak = false;
};
Hash PerceptualHash(std::span<const double> cells);

// The print of a picture with an n × n grid.
LookPrint MakeLookPrint(const safeimage::Picture& picture, int n);
// The print of a sampled picture with an n × n grid.
LookPrint MakeLookPrint(const Grey& grey, int n);

// The print (grid side kGridSide) of the picture file at path, decoded within
// kMaxPixels. An open or decode failure, a picture over the limit among them,
// is returned.
core::Result<LookPrint> LookPrintFile(const std::string& path);

// The grid as raw DEFLATE at the fastest level; empty for an empty grid.
std::string EncodeGrid(std::span<const uint8_t> grid);
// The grid of kGridSide² bytes a stored text inflates to; nothing for an
// empty, corrupt, short or long one.
std::optional<std::vector<uint8_t>> DecodeGrid(std::string_view stored);

}  // namespace lumbra::lookprint

#endif  // LUMBRA_LOOKPRINT_PRINT_H_
