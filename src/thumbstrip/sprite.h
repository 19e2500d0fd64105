// Sprite sheets: the frames of a strip packed into one JPEG grid of 20
// columns, with a JSON index that says where each tile lies.
#ifndef LUMBRA_THUMBSTRIP_SPRITE_H_
#define LUMBRA_THUMBSTRIP_SPRITE_H_

#include <cstdint>
#include <string>
#include <utility>

#include "core/error.h"

namespace lumbra::thumbstrip {

// The video a cached strip or sprite was made from.
struct Source {
  std::string Path;     // "path"
  int64_t Size = 0;     // "size", bytes
  int64_t ModTime = 0;  // "mtime", Unix nanoseconds
  bool operator==(const Source&) const = default;
};

// A rectangle of the sheet [X0, X1) × [Y0, Y1).
struct Rect {
  int64_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool Empty() const { return X0 >= X1 || Y0 >= Y1; }
  bool operator==(const Rect&) const = default;
};

// The columns of a sheet at most.
inline constexpr int kSheetColumns = 20;

// A sprite sheet's index, stored as "<base>.json" beside "<base>.jpg".
struct Sprite {
  int64_t Version = 0;  // "version": 1
  std::string Image;    // "image": the sheet's path
  double Interval = 0;  // "interval": seconds between frames
  int64_t Count = 0;    // "count": tiles in use
  int64_t Cols = 0;     // "cols": min(count, 20)
  int64_t Rows = 0;     // "rows": ⌈count / 20⌉
  int64_t Width = 0;    // "width": of a tile
  int64_t Height = 0;   // "height": of a tile
  double Duration = 0;  // "duration": of the video, seconds
  Source Src;           // "source"

  // The tile to show at t seconds: the frame t / Interval falls in, kept
  // within the tiles; empty for a sprite without tiles, interval or columns.
  Rect Frame(double t) const;
};

// Packs frames 00001.jpg ... of the folder dir, count of them, into the
// sheet "<base>.jpg" (tiles of width × height from their top-left corner,
// black where a frame is missing or smaller; JPEG quality 75). Fails with
// "thumbstrip: empty strip" for no frames, and "thumbstrip: frame %d: %w"
// for a frame that does not decode. Duration and Src are left to the caller.
core::Result<Sprite> PackSprite(const std::string& dir, int64_t count,
                                int64_t width, int64_t height,
                                const std::string& base, double interval);

// The sprite whose index "<base>.json" parses with version 1, tiles and
// columns, and whose sheet exists (its Image set to "<base>.jpg"); false
// otherwise.
std::pair<Sprite, bool> ReadSprite(const std::string& base);

// Writes the sprite's index "<base>.json" whole (indented JSON, no final
// line feed), creating its folders.
core::Result<void> WriteSprite(const std::string& base, const Sprite& s);

}  // namespace lumbra::thumbstrip

#endif  // LUMBRA_THUMBSTRIP_SPRITE_H_
