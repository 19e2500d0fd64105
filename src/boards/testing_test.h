// Small node lists for the board model's tests.
#ifndef LUMBRA_BOARDS_TESTING_TEST_H_
#define LUMBRA_BOARDS_TESTING_TEST_H_

#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "boards/geometry.h"
#include "boards/tree.h"

namespace lumbra::boards::testing {

// A node of kind at (x, y) of size w by h, in parent.
inline BoardNode MakeNode(std::string id, std::string_view kind, double x, double y, double w,
                          double h, std::string parent = "") {
  return BoardNode{.ID = std::move(id),
                   .Kind = std::string(kind),
                   .ParentID = std::move(parent),
                   .X = x,
                   .Y = y,
                   .W = w,
                   .H = h};
}

// A group node (its box is fitted by Tidy).
inline BoardNode MakeGroup(std::string id, std::string parent = "") {
  return MakeNode(std::move(id), library::kNodeGroup, 0, 0, 0, 0, std::move(parent));
}

// The ids of the list, in order.
inline std::vector<std::string> IDsOf(const Nodes& nodes) {
  std::vector<std::string> out;
  for (const BoardNode& n : nodes) out.push_back(n.ID);
  return out;
}

// Expects got within 1e-9 of want on each axis.
inline void ExpectNear(const Pos& got, const Pos& want, const std::string& what) {
  EXPECT_NEAR(got.X, want.X, 1e-9) << what;
  EXPECT_NEAR(got.Y, want.Y, 1e-9) << what;
}

// Expects got within 1e-9 of want in each field.
inline void ExpectNear(const Rect& got, const Rect& want, const std::string& what) {
  EXPECT_NEAR(got.X, want.X, 1e-9) << what;
  EXPECT_NEAR(got.Y, want.Y, 1e-9) << what;
  EXPECT_NEAR(got.W, want.W, 1e-9) << what;
  EXPECT_NEAR(got.H, want.H, 1e-9) << what;
}

}  // namespace lumbra::boards::testing

#endif  // LUMBRA_BOARDS_TESTING_TEST_H_
