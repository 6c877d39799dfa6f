// The brand mark drawn as a square RGBA image: a coral square with rounded corners carrying two
// white hooks, two arrow heads and a dot (the same drawing as web/public/brand/quorvel-mark.svg).
// Rows top to bottom, 4 bytes per pixel, straight (not premultiplied) alpha.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvel::icons {

std::vector<std::uint8_t> brand_mark_rgba(int size);

// Writes a Windows icon file holding the mark at the given sizes (32-bit BMP entries).
std::vector<std::uint8_t> brand_mark_ico(const std::vector<int>& sizes);

}  // namespace quorvel::icons
