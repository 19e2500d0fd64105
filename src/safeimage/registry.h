// The picture formats that can be decoded, told from their first bytes.
#ifndef LUMBRA_SAFEIMAGE_REGISTRY_H_
#define LUMBRA_SAFEIMAGE_REGISTRY_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace lumbra::safeimage {

// How many first bytes Identify and DeclaredSize look at.
inline constexpr size_t kHeadSize = 32;

// A decodable format and the libvips loaders that read it.
struct Format {
  std::string_view name;  // "jpeg", "png", "gif", "bmp", "tiff", "webp"
  std::string_view
      stream_loader;  // loader over a source, "" when it needs all bytes
  std::string_view buffer_loader;  // loader over bytes in memory
  // The loader decodes on libvips' worker threads, which can lose its errors
  // and pass a half-decoded picture as whole; such decodes run while libvips
  // is held to one thread.
  bool threaded_load = false;
};

// The format whose signature begins `head`, or nullptr when no registered
// format does.
const Format* Identify(std::string_view head);

// The width and height `head` declares for formats that state them in their
// first kHeadSize bytes (PNG, GIF, BMP, WebP), or nullopt.
std::optional<std::pair<int64_t, int64_t>> DeclaredSize(const Format& format,
                                                        std::string_view head);

}  // namespace lumbra::safeimage

#endif  // LUMBRA_SAFEIMAGE_REGISTRY_H_
