// The asset pack: the built page as one binary blob, written at build time by the asset packer and
// embedded in the program. Each file is stored as one brotli stream under its key (its path inside
// dist/ with a leading "/").
//
// Layout (integers little-endian, u32):
//   "QVASSET1"  count  then per entry:
//   key_len key  raw_size  stored_len stored  hash_count (hash_len hash)*
// `raw_size` is the file's size; the hashes are the entry's own content-security-policy sources.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// One file to pack.
struct AssetFile {
  std::string key;                      // "/index.html"
  std::vector<std::uint8_t> bytes;      // the file as it is
  std::vector<std::string> csp_hashes;  // "'sha256-…'" of its inline scripts; empty for most
};

// One entry read from a pack; `body` points into the pack.
struct PackedAsset {
  std::string key;
  std::uint32_t raw_size = 0;
  std::span<const std::uint8_t> body;  // one brotli stream
  std::vector<std::string> csp_hashes;
};

// Compresses every file (brotli, `quality` 0..11) and writes the pack.
std::vector<std::uint8_t> write_asset_pack(const std::vector<AssetFile>& files, int quality = 11);

// Reads the entries of a pack. Nothing when the pack is malformed: bad magic, cut short, trailing
// bytes, or a key that is empty, lacks its leading "/" or appears twice.
std::optional<std::vector<PackedAsset>> read_asset_pack(std::span<const std::uint8_t> pack);

// Decompresses one body; nothing when it is not a brotli stream of exactly `raw_size` bytes.
std::optional<std::vector<std::uint8_t>> unpack_body(const PackedAsset& asset);

// The "'sha256-<base64>'" sources of the inline <script> elements (those without src) of a page.
std::vector<std::string> inline_script_hashes(std::string_view html);

}  // namespace quorvel
