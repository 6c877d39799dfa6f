/*
 * Checks which resize edge, if any, resize_edge_at finds at a point of a window of given width and
 * height.
 */
#include "shell/resize_edge.h"

#include <gtest/gtest.h>

namespace quorvel::shell {
namespace {

TEST(ResizeEdge, CornersWinOverSidesAndTheInsideIsNoEdge) {
  // A 100 x 80 window with a 5 pixel border.
  struct Case {
    double x, y;
    std::optional<ResizeEdge> edge;
  };
  for (const auto& c : std::vector<Case>{
           {0, 0, ResizeEdge::north_west},
           {99, 0, ResizeEdge::north_east},
           {0, 79, ResizeEdge::south_west},
           {99, 79, ResizeEdge::south_east},
           {50, 0, ResizeEdge::north},
           {50, 79, ResizeEdge::south},
           {0, 40, ResizeEdge::west},
           {99, 40, ResizeEdge::east},
           {4.9, 40, ResizeEdge::west},
           {95, 40, ResizeEdge::east},
           {5, 40, std::nullopt},
           {94.9, 40, std::nullopt},
           {50, 40, std::nullopt},
           {5, 5, std::nullopt},
       }) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // A point is on a side when x is below 5 or at least width minus 5 (likewise y): 4.9 is west
    // and 95 east, while 5 and 94.9 are inside; a point on two sides is a corner.
    EXPECT_EQ(resize_edge_at(c.x, c.y, 100, 80), c.edge);
  }
}

}  // namespace
}  // namespace quorvel::shell
