// Long screenshots made in memory by the tests of this package.
#ifndef LUMBRA_LONGSHOT_TEST_FILES_H_
#define LUMBRA_LONGSHOT_TEST_FILES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumbra::longshot::testfiles {

// Fills row y (3 · width bytes R, G, B).
using RowMaker = std::function<void(int64_t y, std::vector<uint8_t>& row)>;

// A width × height file written by PNGWriter at the level; aborts the test
// program on a writer error (the writer's own tests check those).
std::string Write(int64_t width, int64_t height, const RowMaker& make,
                  int level = 6);

// A row pattern that varies along both axes, so that every filter is tried.
void Varied(int64_t y, std::vector<uint8_t>& row);

// A chunk of a PNG file: its offset, type and data.
struct Chunk {
  uint64_t offset = 0;
  std::string type;
  std::string data;
  bool crc_ok = false;
};
// The chunks after the signature, in order.
std::vector<Chunk> Chunks(const std::string& png);

}  // namespace lumbra::longshot::testfiles

#endif  // LUMBRA_LONGSHOT_TEST_FILES_H_
