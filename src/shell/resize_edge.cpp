/*
 * Places a pointer position against a band of `border` pixels along each side and checks corners
 * before sides, so a point in two bands gives a diagonal edge.
 */
#include "shell/resize_edge.h"

namespace quorvel::shell {

std::optional<ResizeEdge> resize_edge_at(double x, double y, int width, int height, int border) {
  // With width 800 and border 5, x = 795 already counts as right.
  const bool left = x < border, right = x >= width - border;
  const bool top = y < border, bottom = y >= height - border;
  if (top && left) return ResizeEdge::north_west;
  if (top && right) return ResizeEdge::north_east;
  if (bottom && left) return ResizeEdge::south_west;
  if (bottom && right) return ResizeEdge::south_east;
  if (top) return ResizeEdge::north;
  if (bottom) return ResizeEdge::south;
  if (left) return ResizeEdge::west;
  if (right) return ResizeEdge::east;
  return std::nullopt;
}

}  // namespace quorvel::shell
