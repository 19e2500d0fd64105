// Palettes: the main colours of an item's picture, each with the share of
// the picture it covers, kept per item in the palettes table together with
// the colour's OKLab coordinates, the space colour search compares in.
// Palettes are derived data: no sidecar holds them.
#ifndef LUMBRA_LIBRARY_CATALOGUE_PALETTES_H_
#define LUMBRA_LIBRARY_CATALOGUE_PALETTES_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "core/json.h"
#include "store/sqlitedb/args.h"

namespace lumbra::library {

class Library;

// A colour in the OKLab space: lightness L (0 black to 1 white) and the
// opponent axes A (green to red) and B (blue to yellow).
struct Lab {
  double L = 0;
  double A = 0;
  double B = 0;
};

// One colour of a palette.
struct PaletteColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  double Ratio = 0;     // the share of the picture the colour covers
  bool Accent = false;  // a small, saturated colour kept for colour search

  // "#rrggbb" in lower-case hexadecimal.
  std::string Hex() const;
  // The colour's OKLab coordinates, as colour search computes them
  // (search::RGBToOKLab).
  Lab OKLab() const;

  bool operator==(const PaletteColor&) const = default;
};

// How a palette reads: "dark" when colours with L below 0.45 cover at least
// 60% of the summed ratios, else "light" when colours with L above 0.8 do,
// else "mixed"; "" when the ratios sum to 0 or less.
std::string Tone(const std::vector<PaletteColor>& colors);

// The item's palette ordered by rank; empty when it has none. Failures:
// "palette".
core::Result<std::vector<PaletteColor>> Palette(Library& lib,
                                                const core::Context& ctx,
                                                std::string_view id);

// The palettes of the items, each ordered by rank; items without a palette
// are absent. Read in chunks of kChunkSize ids; the first failing chunk
// fails the whole read ("palette").
core::Result<std::map<std::string, std::vector<PaletteColor>>> Palettes(
    Library& lib, const core::Context& ctx, const std::vector<std::string>& ids);

// Replaces the item's palette (an empty list deletes it) in one transaction
// under the library's lock, then publishes ContentChanged "palette" with the
// id. Failures: "palette" (a missing item reads as core::ErrInvalidRequest).
core::Result<void> SetPalette(Library& lib, const core::Context& ctx,
                              std::string_view id,
                              const std::vector<PaletteColor>& colors);

// {"R", "G", "B", "Ratio", "Accent"}, "Accent" left out when false.
void to_json(core::Json& j, const PaletteColor& c);

}  // namespace lumbra::library

#endif  // LUMBRA_LIBRARY_CATALOGUE_PALETTES_H_
