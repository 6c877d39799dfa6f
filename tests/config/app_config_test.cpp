/*
 * Tests the list of granted operations and the brand icon drawing. The first test counts the
 * distinct entries, groups them by the module name between "plugin:" and "|", and checks
 * is_granted against names that must pass and names that must fail. The icon tests read pixels
 * from a 16-pixel RGBA rendering. They also require the stored .ico file to match a fresh
 * rendering at 16, 32 and 48 pixels.
 */
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "icons/brand_icon.h"

namespace quorvel {
namespace {

TEST(AppConfig, PermissionListHoldsThe96GrantedOperationsOnly) {
  // Copying the list into a set drops duplicates, so the expected 96 counts distinct names, and a
  // repeated entry does not raise it.
  std::set<std::string_view> unique(config::granted_operations.begin(),
                                    config::granted_operations.end());
  EXPECT_EQ(unique.size(), 96u);
  std::map<std::string_view, int> per_module;
  for (auto name : unique) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // The offset 7 skips "plugin:". For "plugin:window|close", find('|') is 13, so the length is 6
    // and the key is "window".
    per_module[name.substr(7, name.find('|') - 7)]++;
  }
  // The module counts add up to 96, so no granted name lies outside these nine modules.
  EXPECT_EQ(per_module, (std::map<std::string_view, int>{{"app", 8},
                                                         {"event", 4},
                                                         {"image", 5},
                                                         {"menu", 22},
                                                         {"path", 8},
                                                         {"resources", 1},
                                                         {"tray", 12},
                                                         {"webview", 4},
                                                         {"window", 32}}));
  for (auto used :
       {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
        "plugin:event|listen", "plugin:event|unlisten"})
    EXPECT_TRUE(config::is_granted(used)) << used;
  // The trailing-space copy of a granted name must be refused, so matching is exact and not by
  // prefix or trimmed text.
  for (auto refused : {"plugin:window|set_title", "plugin:window|set_size", "plugin:window|hide",
                       "plugin:window|create", "plugin:notification|notify",
                       "plugin:window|minimize ", "auth_login"})
    EXPECT_FALSE(config::is_granted(refused)) << refused;
}

TEST(BrandIcon, SixteenPixelsSquareWithSoftCornersCoralFieldAndWhiteMark) {
  auto rgba = icons::brand_mark_rgba(16);
  // 16 × 16 pixels at four RGBA bytes each gives 1024 bytes.
  ASSERT_EQ(rgba.size(), 1024u);
  auto pixel = [&](int x, int y) {
    // Rows are stored one after another, so pixel (1, 8) starts at byte (8·16+1)·4 = 516.
    const auto* p = &rgba[(y * 16 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Alpha below 128 at all four corners shows that the corners are rounded off rather than filled.
  for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) EXPECT_LT(pixel(x, y)[3], 128);
  EXPECT_EQ(pixel(1, 8), (std::array<int, 4>{217, 119, 87, 255}));  // the coral field
  // The centre dot straddles four pixels; each is well on its way from coral to white.
  for (auto [x, y] : {std::pair{7, 7}, {8, 7}, {7, 8}, {8, 8}}) EXPECT_GT(pixel(x, y)[1], 180);
}

TEST(BrandIcon, TheIcoFileIsTheCurrentDrawing) {
  std::ifstream in(QUORVEL_ICON_ICO, std::ios::binary);
  // istreambuf_iterator reads raw bytes without skipping whitespace. A file that fails to open
  // yields an empty vector, which then fails the comparison.
  std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(stored, icons::brand_mark_ico({16, 32, 48}))
      << "regenerate icons/icon.ico with the write_icon_ico tool";
}

}  // namespace
}  // namespace quorvel
