// Colour queries: colour and style words of a search text, in English and
// Chinese ("red", "薄荷绿", "pastel", "黑白", "warm tone"), and how well an
// item's palette answers them. Colours are compared in the OKLab space.
#ifndef LUMBRA_SEARCH_COLOUR_H_
#define LUMBRA_SEARCH_COLOUR_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumbra::search {

// One swatch of a palette, or one named colour, in OKLab.
struct Lab {
  double L = 0;         // lightness, 0 to 1
  double A = 0;         // green (negative) to red
  double B = 0;         // blue (negative) to yellow
  double Ratio = 0;     // the swatch's share of the picture, 0 to 1
  bool Accent = false;  // a small, saturated, distinct colour of the picture

  // The chroma: the length of (A, B).
  double Chroma() const;
  // The hue angle of (A, B) in degrees, 0 up to 360.
  double Hue() const;
};

// A style a colour query can ask for. It has exactly one of its functions.
struct colorStyle {
  std::vector<std::string_view> words;  // the words naming it, Chinese first
  bool (*match)(const Lab&) = nullptr;  // every counted swatch must meet it
  double (*whole)(std::span<const Lab>) = nullptr;  // a whole-palette factor
};

// The colours and styles a search text asks for.
struct ColorQuery {
  std::vector<std::string> Words;         // the words found, sorted byte-wise
  std::vector<const colorStyle*> styles;  // in the order of the style table
  std::vector<Lab> named;  // the named colours found, in the table's order

  // How well the palette answers the query, 0 to 1: the share of the
  // palette's ratio held by swatches that meet every swatch style and lie
  // within 0.13 of a named colour (when any is asked; an accent swatch then
  // counts at least 0.2), times every whole-palette factor.
  double Score(std::span<const Lab> palette) const;
};

// The colour query of a text, or nothing when it names no colour and no
// style. A word starting with an ASCII letter is found only as whole words
// of the text, or with an "s" added ("reds"); other words anywhere in it.
std::optional<ColorQuery> ParseColor(std::string_view text);

// The OKLab coordinates of an sRGB colour (Ratio 0, no accent): each channel
// decoded to linear light, then the published OKLab transform, in double
// precision.
Lab RGBToOKLab(uint8_t r, uint8_t g, uint8_t b);

// The morandi factor of a palette: the share of muted, light swatches, or 0
// when a large or accent swatch is strongly coloured, a large one is dark,
// or the coloured swatches span less than 90 degrees of hue.
double morandi(std::span<const Lab> palette);

// The monochrome factor of a palette: the share of grey swatches, or 0 when
// their lightness spans less than 0.4 or dark greys cover less than 15%.
double monochrome(std::span<const Lab> palette);

// The largest circular distance in degrees between two of the hues; 0 for
// fewer than two.
double hueSpread(std::span<const double> hues);

}  // namespace lumbra::search

#endif  // LUMBRA_SEARCH_COLOUR_H_
