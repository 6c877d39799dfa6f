/*
 * Draws the mark by sampling geometry rather than by scanning a bitmap. Each output pixel is
 * sampled 8 x 8 times on the 64-unit canvas, and each sample is tested first against the rounded
 * square and then against the white strokes, whose membership comes from distances to segments,
 * half circles and a dot. brand_mark_ico then packs the RGBA result for each size into a 32-bit
 * BMP entry with a doubled height and a zero AND mask. A directory of 16-byte entries points at
 * those images, which are laid out after it.
 */
#include "icons/brand_icon.h"

#include <algorithm>
#include <cmath>

namespace quorvel::icons {
namespace {

// The drawing lives on a 64 x 64 canvas, as in the SVG.
struct Point {
  double x, y;
};

double distance(Point a, Point b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// t projects p onto the line through a and b; clamping to [0,1] makes points beyond the ends
// measure to the nearest endpoint. Example: p (30,20), a (28,20), b (23,20): dx -5, t = (2·-5)/25
// = -0.4, clamped to 0, distance to a = 2.
double distance_to_segment(Point p, Point a, Point b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return distance(p, {a.x + t * dx, a.y + t * dy});
}

// Distance to the half circle of `center` and `radius` on the side where x*side >= center.x*side.
double distance_to_half_circle(Point p, Point center, double radius, double side) {
  // On the open side the nearest point lies on the arc, so the distance is |d - r|; on the other
  // side it is one of the two arc ends. Example: centre (23,31), r 11, side -1, p (12,31):
  // (12-23)·-1 = 11 ≥ 0, so |11 - 11| = 0.
  if ((p.x - center.x) * side >= 0) return std::abs(distance(p, center) - radius);
  Point top{center.x, center.y - radius}, bottom{center.x, center.y + radius};
  return std::min(distance(p, top), distance(p, bottom));
}

bool in_rounded_square(Point p) {
  constexpr double lo = 2, hi = 62, r = 17;
  if (p.x < lo || p.x > hi || p.y < lo || p.y > hi) return false;
  // Clamping to the inner square [19,45] gives the nearest core point, so along the straight edges
  // the distance is 0 and only the corners test the radius. Example: (3,3) clamps to (19,19),
  // about 22.6 away, more than 17, so it is outside.
  double cx = std::clamp(p.x, lo + r, hi - r), cy = std::clamp(p.y, lo + r, hi - r);
  return distance(p, {cx, cy}) <= r;
}

bool in_white(Point p) {
  // The left hook: (28,20) to (23,20), half circle through (12,31) to (23,42), then to (30,42).
  double hook = std::min({distance_to_segment(p, {28, 20}, {23, 20}),
                          distance_to_half_circle(p, {23, 31}, 11, -1),
                          distance_to_segment(p, {23, 42}, {30, 42})});
  // Its mirror: (36,44) to (41,44), half circle through (52,33) to (41,22), then to (34,22).
  double mirror = std::min({distance_to_segment(p, {36, 44}, {41, 44}),
                            distance_to_half_circle(p, {41, 33}, 11, +1),
                            distance_to_segment(p, {41, 22}, {34, 22})});
  double arrows = std::min(
      {distance_to_segment(p, {25, 16}, {29, 20}), distance_to_segment(p, {29, 20}, {25, 24}),
       distance_to_segment(p, {39, 40}, {35, 44}), distance_to_segment(p, {35, 44}, {39, 48})});
  // Stroke half-widths: 2.5 for the hooks, 2.0 for the arrow heads, and a dot of radius 3.5 at the
  // centre.
  return hook <= 2.5 || mirror <= 2.5 || arrows <= 2.0 || distance(p, {32, 32}) <= 3.5;
}

// Low byte first; only the lowest `bytes` bytes of value are written.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> brand_mark_rgba(int size) {
  constexpr int samples = 8;  // per pixel and axis
  // Maps pixel units to canvas units, e.g. size 16 gives scale 4, and sample (sx, sy) lands at the
  // centre of its 1/8 sub-cell.
  const double scale = 64.0 / size;
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Premultiplied sums over the samples; coral is (217, 119, 87), white (255, 255, 255).
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          Point p{(x + (sx + 0.5) / samples) * scale, (y + (sy + 0.5) / samples) * scale};
          // Samples outside the square add nothing, so a counts the covered samples only.
          if (!in_rounded_square(p)) continue;
          bool white = in_white(p);
          r += white ? 255 : 217;
          g += white ? 255 : 119;
          b += white ? 255 : 87;
          a += 255;
        }
      }
      const double n = samples * samples;
      // Dividing by a, which is 255 per covered sample, gives the mean colour of the covered
      // samples. Example: 32 of 64 samples covered, all coral: r·255/a = 217 and alpha
      // lround(8160/64) = 128. A pixel with no coverage gets colour 0.
      auto straight = [&](double premultiplied) {
        return a == 0 ? 0 : static_cast<std::uint8_t>(std::lround(premultiplied * 255 / a));
      };
      out.push_back(straight(r));
      out.push_back(straight(g));
      out.push_back(straight(b));
      out.push_back(static_cast<std::uint8_t>(std::lround(a / n)));
    }
  }
  return out;
}

std::vector<std::uint8_t> brand_mark_ico(const std::vector<int>& sizes) {
  std::vector<std::vector<std::uint8_t>> images;
  for (int size : sizes) {
    // BITMAPINFOHEADER with doubled height (colour rows, then the AND mask), rows bottom up, BGRA.
    std::vector<std::uint8_t> bmp;
    put_le(bmp, 40, 4);
    put_le(bmp, size, 4);
    // The ICO form wants twice the height because the AND mask rows follow the colour rows.
    put_le(bmp, size * 2, 4);
    put_le(bmp, 1, 2);
    put_le(bmp, 32, 2);
    // Compression, image size, both resolutions and both colour counts, all zero.
    for (int i = 0; i < 6; ++i) put_le(bmp, 0, 4);
    auto rgba = brand_mark_rgba(size);
    // BMP stores rows bottom up, and 276 swaps RGBA to BGRA.
    for (int y = size - 1; y >= 0; --y) {
      for (int x = 0; x < size; ++x) {
        const std::uint8_t* px = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
        bmp.insert(bmp.end(), {px[2], px[1], px[0], px[3]});
      }
    }
    // Each mask row is padded to 32 bits, e.g. size 48: (79/32)·4 = 8 bytes per row.
    const int mask_row = ((size + 31) / 32) * 4;  // all zero: the alpha channel decides
    bmp.insert(bmp.end(), static_cast<std::size_t>(mask_row) * size, 0);
    images.push_back(std::move(bmp));
  }

  std::vector<std::uint8_t> ico;
  put_le(ico, 0, 2);
  put_le(ico, 1, 2);  // type: icon
  put_le(ico, static_cast<std::uint32_t>(sizes.size()), 2);
  // The 6-byte header plus one 16-byte entry per size; for three sizes the first image starts at
  // 54.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Width and height are one byte each, so 256 or more is written as 0.
    const auto dim = static_cast<std::uint32_t>(sizes[i] >= 256 ? 0 : sizes[i]);
    put_le(ico, dim, 1);
    put_le(ico, dim, 1);
    put_le(ico, 0, 2);   // no palette, reserved
    put_le(ico, 1, 2);   // planes
    put_le(ico, 32, 2);  // bits per pixel
    put_le(ico, static_cast<std::uint32_t>(images[i].size()), 4);
    put_le(ico, offset, 4);
    // Each image starts right after the one before, in the order of sizes.
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) ico.insert(ico.end(), image.begin(), image.end());
  return ico;
}

}  // namespace quorvel::icons
