// Media the generator's tests make: pictures through the platform layer,
// sound and video through ffmpeg.
#ifndef LUMBRA_THUMBS_GENERATOR_TEST_MEDIA_H_
#define LUMBRA_THUMBS_GENERATOR_TEST_MEDIA_H_

#include <string>
#include <utility>
#include <vector>

namespace lumbra::thumbs::thumbtest {

// Writes a w × h picture of a colour gradient as `type` ("public.png",
// "public.jpeg"); with half_transparent its middle pixel has alpha 128.
void PictureFile(const std::string& path, int w, int h, bool half_transparent,
                 const char* type);

// The width and height of the picture file; 0, 0 when it does not decode.
std::pair<int, int> SizeOf(const std::string& path);

// The ffmpeg on the PATH, or "".
std::string Ffmpeg();

// Runs ffmpeg with args and then "-y" and path; true on success.
bool MakeMedia(const std::string& path, const std::vector<std::string>& args);

// A one-page PDF with a filled rectangle, written by hand.
std::string OnePagePDF();

}  // namespace lumbra::thumbs::thumbtest

#endif  // LUMBRA_THUMBS_GENERATOR_TEST_MEDIA_H_
