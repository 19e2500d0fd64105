// Files the thumbnailer tests make: PNG pictures and thumbnailer entries.
#ifndef LUMBRA_PLATFORM_THUMBNAILER_TEST_FILES_H_
#define LUMBRA_PLATFORM_THUMBNAILER_TEST_FILES_H_

#include <cstdint>
#include <string>

namespace lumbra::platform::thumbtest {

// An 8-bit RGB PNG of width × height pixels, all of one colour, written by
// hand (stored deflate blocks). The header may declare any size: with
// `declared_only` the pixel data is left out, as a picture refused from its
// header needs.
std::string MakePNG(uint32_t width, uint32_t height, uint8_t r, uint8_t g,
                    uint8_t b, bool declared_only = false);

}  // namespace lumbra::platform::thumbtest

#endif  // LUMBRA_PLATFORM_THUMBNAILER_TEST_FILES_H_
