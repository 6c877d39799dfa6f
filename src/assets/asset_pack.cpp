/*
 * Writes and reads the pack layout. The writer appends the magic, the count and, per entry,
 * length-prefixed fields with each body brotli-compressed. The reader walks the same fields in the
 * same order through the bounds-checked Cursor. Bodies stay compressed as spans into the pack
 * until unpack_body decompresses one. inline_script_hashes computes the policy sources that the
 * build stores with each entry.
 */
#include "assets/asset_pack.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>
#include <stdexcept>

namespace quorvel {
namespace {

constexpr std::string_view magic = "QVASSET1";

void put_u32(std::vector<std::uint8_t>& out, std::size_t value) {
  // Refuses a count or length that would not fit the u32 fields, rather than cutting it short.
  if (value > UINT32_MAX) throw std::length_error("asset pack: value over 32 bits");
  for (int shift = 0; shift < 32; shift += 8) out.push_back((value >> shift) & 0xff);
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  put_u32(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> raw, int quality) {
  // The buffer is sized to brotli's worst-case bound and then shrunk to the real size; a zero
  // bound is treated as failure.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(raw.size()));
  std::size_t size = out.size();
  if (out.empty() || !BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                            raw.size(), raw.data(), &size, out.data())) {
    throw std::runtime_error("asset pack: brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Reads the pack front to back; every read checks that the bytes are there.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

  bool u32(std::uint32_t& value) {
    if (data_.size() < 4) return false;
    value = 0;
    // Starts from byte 3 so that byte 0 ends up lowest, e.g. bytes 01 02 00 00 give 513.
    for (int i = 3; i >= 0; --i) value = (value << 8) | data_[i];
    data_ = data_.subspan(4);
    return true;
  }
  bool bytes(std::span<const std::uint8_t>& out) {
    std::uint32_t size = 0;
    // The length prefix is checked against what is left, so a size field larger than the rest of
    // the pack fails.
    if (!u32(size) || data_.size() < size) return false;
    out = data_.first(size);
    data_ = data_.subspan(size);
    return true;
  }
  bool text(std::string& out) {
    std::span<const std::uint8_t> raw;
    if (!bytes(raw)) return false;
    out.assign(raw.begin(), raw.end());
    return true;
  }
  bool at_end() const { return data_.empty(); }

 private:
  std::span<const std::uint8_t> data_;
};

std::string sha256_source(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr);
  // Base64 needs 4 characters per started 3 bytes, plus one for the NUL that EVP_EncodeBlock
  // writes; for 32 digest bytes that is 45, and 422 drops the NUL, leaving 44.
  std::string base64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, digest_size);
  base64.resize(written);
  return "'sha256-" + base64 + "'";
}

}  // namespace

std::vector<std::uint8_t> write_asset_pack(const std::vector<AssetFile>& files, int quality) {
  std::vector<std::uint8_t> out(magic.begin(), magic.end());
  put_u32(out, files.size());
  for (const auto& file : files) {
    put_bytes(out, as_bytes(file.key));
    // The raw size goes before the body so that the reader can allocate the exact output buffer.
    put_u32(out, file.bytes.size());
    put_bytes(out, compress(file.bytes, quality));
    put_u32(out, file.csp_hashes.size());
    for (const auto& hash : file.csp_hashes) put_bytes(out, as_bytes(hash));
  }
  return out;
}

std::optional<std::vector<PackedAsset>> read_asset_pack(std::span<const std::uint8_t> pack) {
  if (pack.size() < magic.size() || !std::equal(magic.begin(), magic.end(), pack.begin())) {
    return std::nullopt;
  }
  Cursor in(pack.subspan(magic.size()));
  std::uint32_t count = 0;
  if (!in.u32(count)) return std::nullopt;
  std::vector<PackedAsset> entries;
  // The set holds views into the entries' keys, so it is filled only after every entry is in the
  // vector; growing the vector could move the strings and leave the views dangling.
  std::set<std::string_view> keys;
  for (std::uint32_t i = 0; i < count; ++i) {
    PackedAsset entry;
    std::uint32_t hash_count = 0;
    if (!in.text(entry.key) || !in.u32(entry.raw_size) || !in.bytes(entry.body) ||
        !in.u32(hash_count)) {
      return std::nullopt;
    }
    for (std::uint32_t h = 0; h < hash_count; ++h) {
      if (!in.text(entry.csp_hashes.emplace_back())) return std::nullopt;
    }
    // This also refuses an empty key.
    if (!entry.key.starts_with('/')) return std::nullopt;
    entries.push_back(std::move(entry));
  }
  for (const auto& entry : entries) {
    if (!keys.insert(entry.key).second) return std::nullopt;
  }
  // Bytes after the last entry make the pack malformed.
  if (!in.at_end()) return std::nullopt;
  return entries;
}

std::optional<std::vector<std::uint8_t>> unpack_body(const PackedAsset& asset) {
  // The output is sized to exactly raw_size, and the decoder writes no more than size bytes.
  std::vector<std::uint8_t> out(asset.raw_size);
  std::size_t size = out.size();
  std::uint8_t none = 0;  // the decoder wants a buffer even for an empty file
  // A stream longer than raw_size does not fit and fails; a shorter one is caught by the size.
  auto result = BrotliDecoderDecompress(asset.body.size(), asset.body.data(), &size,
                                        out.empty() ? &none : out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.raw_size) return std::nullopt;
  return out;
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  // Matching runs on a lowercased copy, but hashing uses the original html at the same offsets;
  // per-byte tolower keeps the lengths equal.
  std::string lower(html);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Needs whitespace before src, so an attribute such as data-src= does not count as src.
  static const std::regex src_attribute(R"(\ssrc\s*=)");
  std::vector<std::string> hashes;
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    std::size_t tag_end = lower.find('>', at);
    std::size_t close = lower.find("</script", tag_end);
    // An unterminated tag or script ends the scan.
    if (tag_end == std::string::npos || close == std::string::npos) break;
    std::string tag = lower.substr(at, tag_end - at);
    if (!std::regex_search(tag, src_attribute)) {
      hashes.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    }
    // Resumes at the closing tag. Example: <script>a()</script> hashes "a()".
    at = close;
  }
  return hashes;
}

}  // namespace quorvel
