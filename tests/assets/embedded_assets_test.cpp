// The pack linked into the program holds exactly the built page of dist/, byte for byte.
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <variant>

#include "assets/asset_store.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Walks every regular file in the built page folder, keys it as "/" plus its relative path with
// forward slashes, and requires the store to hold those exact bytes; the sorted key list must then
// equal keys(), so the pack has no extra entries.
TEST(EmbeddedAssets, HoldTheBuiltPage) {
  auto store = AssetStore::open(embedded_asset_pack());
  ASSERT_TRUE(store.has_value());

  std::vector<std::string> files;
  const fs::path dist = QUORVEL_DIST_DIR;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(item.path(), dist).generic_string();
    std::ifstream in(item.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(store->get(key), bytes) << key;
    files.push_back(key);
  }
  // keys() comes back sorted, so the walk's order is sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(store->keys(), files);
}

TEST(EmbeddedAssets, StartPageNamesItsScriptAndStylesheet) {
  auto store = AssetStore::open(embedded_asset_pack()).value();
  auto start = std::get<ServedAsset>(store.resolve("/"));
  EXPECT_EQ(start.key, "/index.html");
  EXPECT_TRUE(start.is_html());
  EXPECT_EQ(store.csp_hashes("/index.html"), std::vector<std::string>{});

  const std::string html(start.body.begin(), start.body.end());
  // Picks up src="./…" and href="./…" references; each must resolve to its own key, not fall back
  // to /index.html.
  const std::regex reference(R"((?:src|href)="\./([^"]+)\")");
  std::map<std::string, std::string> types;
  for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
    auto served = std::get<ServedAsset>(store.resolve("/" + (*it)[1].str()));
    EXPECT_EQ(served.key, "/" + (*it)[1].str());
    types[served.content_type] = served.key;
  }
  // Keyed by content type, so at least one reference must be a script and one a stylesheet.
  EXPECT_TRUE(types.contains("text/javascript"));
  EXPECT_TRUE(types.contains("text/css"));
  // The page refers to the brand mark from its code, not from index.html.
  EXPECT_EQ(std::get<ServedAsset>(store.resolve("/brand/quorvel-mark.svg")).content_type,
            "image/svg+xml");
}

}  // namespace
}  // namespace quorvel
