/*
 * Tests the asset pack format and the store read from it: write_asset_pack turns in-memory files
 * into pack bytes, AssetStore::open reads them together with extra policy hashes, and resolve,
 * get, keys and csp_hashes answer from the opened store. The fixture builds the same pack for each
 * test. Its helper `served` also checks that each resolved body equals what get returns for the
 * resolved key, so resolution and lookup are tested together. Other tests build packs of their own
 * for compression settings, malformed bytes and a store without a start page.
 */
#include "assets/asset_store.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>

#include "assets/asset_pack.h"

namespace quorvel {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The fixed seed makes two calls of the same size return the same bytes, which the round-trip test
// relies on when it compares the store's body with a second random_bytes(70000). Only the low byte
// of each 32-bit draw is kept.
std::vector<std::uint8_t> random_bytes(std::size_t size) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// A small built page, plus two entries whose keys only a crafted request could name.
std::vector<AssetFile> page_files() {
  // Each entry is a key, a body and the entry's own policy hashes; only /about.html has one. The
  // NUL entry is built with an explicit length of 12 so the byte after "/secret" is kept instead
  // of ending the key there.
  return {
      {"/index.html", bytes_of("<!doctype html><div id=\"root\"></div>"), {}},
      {"/assets/index-A1.js", bytes_of("console.log('页面');"), {}},
      {"/assets/style-B2.css", bytes_of("body{margin:0}"), {}},
      {"/brand/quorvel-mark.svg", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), {}},
      {"/team-badges/28597.png", random_bytes(12075), {}},
      {"/about.html", bytes_of("<p>about</p>"), {"'sha256-own'"}},
      {"/docs/index.html", bytes_of("<p>docs</p>"), {}},
      {"/empty.json", {}, {}},
      {"/../outside.txt", bytes_of("outside"), {}},
      {std::string("/secret\0.png", 12), bytes_of("secret"), {}},
  };
}

class AssetStoreTest : public ::testing::Test {
 protected:
  // The second argument is the packer's setting, here 5 rather than the 11 used in the compression
  // test.
  std::vector<std::uint8_t> pack_ = write_asset_pack(page_files(), 5);
  // The injected hash comes before an HTML entry's own hashes, as ListsKeysAndPolicyHashes shows
  // for /about.html.
  AssetStore store_ = *AssetStore::open(pack_, {"'sha256-injected'"});

  // "key content-type" of what a request resolves to, or the error text.
  std::string served(std::string_view path) {
    // resolve yields either an error text or a ServedAsset; returning the error text as is lets a
    // failed resolution be compared like a success.
    auto result = store_.resolve(path);
    if (auto* error = std::get_if<std::string>(&result)) return *error;
    const auto& asset = std::get<ServedAsset>(result);
    EXPECT_EQ(asset.body, store_.get(asset.key).value());
    return asset.key + " " + asset.content_type;
  }
};

TEST_F(AssetStoreTest, ResolvesRequestsLikeTheAppOrigin) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html text/html"},
      {"", "/index.html text/html"},
      {"/index.html", "/index.html text/html"},
      {"/no/such/page", "/index.html text/html"},
      {"/team-badges/0.png", "/index.html text/html"},
      {"/team-badges/28597.png", "/team-badges/28597.png image/png"},
      {"/brand/quorvel-mark.svg", "/brand/quorvel-mark.svg image/svg+xml"},
      {"/assets/index-A1.js", "/assets/index-A1.js text/javascript"},
      {"/assets/style-B2.css", "/assets/style-B2.css text/css"},
      {"/empty.json", "/empty.json application/json"},
      // fall-backs: ".html", then "/index.html"; one trailing "/" is dropped
      {"/about", "/about.html text/html"},
      {"/docs/", "/docs/index.html text/html"},
      {"/docs", "/docs/index.html text/html"},
      // percent escapes are decoded; keys are compared byte for byte
      {"/brand/quorvel%2Dmark.svg", "/brand/quorvel-mark.svg image/svg+xml"},
      {"/%62rand/quorvel-mark.svg", "/brand/quorvel-mark.svg image/svg+xml"},
      {"/brand/Quorvel-mark.svg", "/index.html text/html"},
      {"/brand/quorvel-mark.svg%", "/index.html text/html"},
      // ".." segments and NUL bytes never select an entry, whatever the table holds
      {"/../outside.txt", "/index.html text/html"},
      {"/%2E%2E/outside.txt", "/index.html text/html"},
      {"/assets/../index.html", "/index.html text/html"},
      {"/secret%00.png", "/index.html text/html"},
  };
  // One test runs every case, so SCOPED_TRACE names the failing path in the message.
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(served(path), expected);
  }
}

// With no /index.html the fall-backs end in an error naming the path without its slashes:
// "/missing/" reports "missing", and "/" reports "index.html", the start page it looked for.
TEST(AssetStore, WithoutAStartPageUnknownPathsFail) {
  auto pack = write_asset_pack({{"/brand/quorvel-mark.svg", bytes_of("<svg/>"), {}}}, 1);
  auto store = AssetStore::open(pack).value();
  EXPECT_EQ(std::get<std::string>(store.resolve("/missing/")), "asset not found: missing");
  EXPECT_EQ(std::get<std::string>(store.resolve("/")), "asset not found: index.html");
  EXPECT_EQ(std::get<ServedAsset>(store.resolve("/brand/quorvel-mark.svg")).content_type,
            "image/svg+xml");
}

TEST_F(AssetStoreTest, BodiesRoundTripThroughCompression) {
  // Every packed body comes back byte for byte, including the empty one and the 12075 random
  // bytes.
  for (const auto& file : page_files()) {
    SCOPED_TRACE(file.key);
    EXPECT_EQ(store_.get(file.key), file.bytes);
  }
  // The best (slowest) setting used by the packer, on incompressible and on text data.
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "赔率 " + std::to_string(i) + "\n";
  auto pack =
      write_asset_pack({{"/a.png", random_bytes(70000), {}}, {"/b.js", bytes_of(text), {}}}, 11);
  auto store = AssetStore::open(pack).value();
  EXPECT_EQ(store.get("/a.png"), random_bytes(70000));
  EXPECT_EQ(store.get("/b.js"), bytes_of(text));
  // The 70000 random bytes cannot shrink, so the pack stays under this bound only if the repeated
  // text compresses to less than half its size.
  EXPECT_LT(pack.size(), 70000 + text.size() / 2);
  EXPECT_EQ(store.get("/c.js"), std::nullopt);
  // get matches keys exactly: no leading slash is added and no fall-back is tried.
  EXPECT_EQ(store.get("a.png"), std::nullopt);
}

TEST_F(AssetStoreTest, ListsKeysAndPolicyHashes) {
  auto keys = store_.keys();
  // All ten entries are listed, including the ".." and NUL keys that resolve never selects.
  EXPECT_EQ(keys.size(), page_files().size());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(store_.csp_hashes("/index.html"), std::vector<std::string>{"'sha256-injected'"});
  EXPECT_EQ(store_.csp_hashes("/about.html"),
            (std::vector<std::string>{"'sha256-injected'", "'sha256-own'"}));
  EXPECT_TRUE(store_.csp_hashes("/nope.html").empty());
}

TEST(AssetPack, HashesOnlyInlineScripts) {
  const std::string html =
      "<html><head><script type=\"module\" src=\"./assets/index.js\"></script>"
      "<SCRIPT>window.x = 1;</SCRIPT><style>p{}</style></head></html>";
  // Only the inline script is hashed, and its upper-case tag still counts; the script with src and
  // the style add nothing.
  EXPECT_EQ(inline_script_hashes(html),
            std::vector<std::string>{"'sha256-U1BU0BfAhaBREBgsEDDctSYokOF3U7hQUIj6mrtukfw='"});
  EXPECT_TRUE(inline_script_hashes("<script src=x></script>").empty());
}

TEST(AssetPack, RefusesMalformedPacks) {
  auto good = write_asset_pack({{"/index.html", bytes_of("<p>hi</p>"), {"'h'"}}}, 1);
  ASSERT_TRUE(read_asset_pack(good).has_value());

  auto cut = good;
  cut.pop_back();
  auto longer = good;
  longer.push_back(0);
  auto bad_magic = good;
  bad_magic[0] = 'X';
  auto no_slash = write_asset_pack({{"index.html", bytes_of("x"), {}}}, 1);
  auto twice = write_asset_pack({{"/a", bytes_of("x"), {}}, {"/a", bytes_of("y"), {}}}, 1);
  // Each must fail both reading and opening: one byte short, one byte long, a wrong first byte, a
  // key without "/", and a key given twice.
  for (const auto* pack : {&cut, &longer, &bad_magic, &no_slash, &twice}) {
    EXPECT_FALSE(read_asset_pack(*pack).has_value());
    EXPECT_FALSE(AssetStore::open(*pack).has_value());
  }
  // Every proper prefix of a good pack, the empty one included, is refused.
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_FALSE(read_asset_pack(std::span(good).first(size)).has_value()) << size;
  }

  // A damaged body is not served, and a stream of the wrong length is refused.
  auto entry = read_asset_pack(good).value().front();
  // raw_size is the length the body must unpack to; one more or one fewer than the true length
  // both fail.
  entry.raw_size += 1;
  EXPECT_FALSE(unpack_body(entry).has_value());
  entry.raw_size -= 2;
  EXPECT_FALSE(unpack_body(entry).has_value());
  auto damaged = good;
  damaged[damaged.size() - 12] ^= 0xff;  // inside the compressed body
  // Opening still succeeds because the damage is found only when the body is unpacked; get then
  // gives nothing and resolve answers an error rather than the damaged start page.
  auto store = AssetStore::open(damaged).value();
  EXPECT_EQ(store.get("/index.html"), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<std::string>(store.resolve("/")));
}

}  // namespace
}  // namespace quorvel
