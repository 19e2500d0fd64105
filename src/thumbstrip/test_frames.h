// Frames written by the tests of this package, as ffmpeg would cut them.
#ifndef LUMBRA_THUMBSTRIP_TEST_FRAMES_H_
#define LUMBRA_THUMBSTRIP_TEST_FRAMES_H_

#include <string>

namespace lumbra::thumbstrip::testframes {

// Writes 00001.jpg ... of count frames, width × height, into dir; the last
// frame is bright, the others dark grey. Gives "" or why it failed.
std::string WriteFrames(const std::string& dir, int count, int width,
                        int height);

}  // namespace lumbra::thumbstrip::testframes

#endif  // LUMBRA_THUMBSTRIP_TEST_FRAMES_H_
