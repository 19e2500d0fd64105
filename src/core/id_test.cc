#include "core/id.h"

#include <gtest/gtest.h>

#include <string>

namespace lumbra::core {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The id with its 80-bit random part plus one, done on the text.
std::string PlusOne(std::string id) {
  for (int i = 25; i >= 10; --i) {
    size_t v = kAlphabet.find(id[i]);
    if (v < 31) {
      id[i] = kAlphabet[v + 1];
      return id;
    }
    id[i] = '0';
  }
  return id;
}

TEST(NewIDTest, SameMillisecondIncrementsRandomPart) {
  auto t = system_clock::time_point(milliseconds(1'700'000'000'123));
  std::string a = NewID(t);
  std::string b = NewID(t);
  ASSERT_EQ(a.size(), 26u);
  EXPECT_EQ(b, PlusOne(a));
  EXPECT_LT(a, b);
  EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));
}

TEST(NewIDTest, LaterMillisecondStartsFreshRandomPart) {
  auto t = system_clock::time_point(milliseconds(1'700'000'000'500));
  std::string a = NewID(t);
  std::string b = NewID(t + milliseconds(1));
  EXPECT_LT(a, b);
  EXPECT_NE(b, PlusOne(a));
  // The top bit of the random part is clear: character 10 carries bits
  // 78..74 of the id's low 80 bits, so it is below 16.
  EXPECT_LT(kAlphabet.find(b[10]), 16u);
  for (char c : b) EXPECT_NE(kAlphabet.find(c), std::string_view::npos);
}

TEST(NewIDTest, EpochHasZeroTimePart) {
  std::string id = NewID(system_clock::time_point(milliseconds(0)));
  EXPECT_EQ(id.substr(0, 10), "0000000000");
  EXPECT_LE(id[0], '7');
}

TEST(NewIDTest, KnownTimeEncoding) {
  // 1700000000000 ms in base 32, most significant first.
  std::string id = NewID(system_clock::time_point(milliseconds(1'700'000'000'000)));
  EXPECT_EQ(id.substr(0, 10), "01HF7YAT00");
}

}  // namespace
}  // namespace lumbra::core
