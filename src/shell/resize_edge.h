// Which window edge a pointer position is on, for resizing a window without a system frame.
#pragma once

#include <optional>

namespace quorvel::shell {

enum class ResizeEdge { north_west, north, north_east, west, east, south_west, south, south_east };

// Pixels from the border that count as the edge.
inline constexpr int resize_border = 5;

// `x` and `y` inside a window of `width` x `height`; nothing when away from every edge.
std::optional<ResizeEdge> resize_edge_at(double x, double y, int width, int height,
                                         int border = resize_border);

}  // namespace quorvel::shell
