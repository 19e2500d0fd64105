// Stand-ins for the shape geometry that the PDF tests hand the writer, and
// small node makers.
#ifndef LUMBRA_BOARDS_PDF_TESTING_TEST_H_
#define LUMBRA_BOARDS_PDF_TESTING_TEST_H_

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "boards/pdf.h"
#include "boards/testing_test.h"

namespace lumbra::boards::testing {

// Outline gives a "star" three points at corners of its box and nothing
// for other kinds; Dashes gives one dash over the first half of a line of
// some length. Both note their last arguments.
struct FakeGeometry {
  std::vector<double> outline_args;
  std::vector<double> dash_args;

  ShapeGeometry Geometry() {
    return {
        .Outline =
            [this](std::string_view kind, double x, double y, double w, double h) {
              outline_args = {x, y, w, h};
              if (kind != "star") return std::vector<Point>{};
              return std::vector<Point>{{x, y, 0}, {x + w, y, 0}, {x, y + h, 0}};
            },
        .Dashes =
            [this](double x1, double y1, double x2, double y2, double width) {
              dash_args = {x1, y1, x2, y2, width};
              std::vector<std::array<double, 4>> out;
              if (std::hypot(x2 - x1, y2 - y1) > 0) {
                out.push_back({x1, y1, (x1 + x2) / 2, (y1 + y2) / 2});
              }
              return out;
            },
    };
  }
};

// A node of kind in the box, with props.
inline BoardNode WithProps(std::string id, std::string_view kind, double x, double y, double w,
                           double h, std::string props) {
  BoardNode n = MakeNode(std::move(id), kind, x, y, w, h);
  n.Props = std::move(props);
  return n;
}

}  // namespace lumbra::boards::testing

#endif  // LUMBRA_BOARDS_PDF_TESTING_TEST_H_
