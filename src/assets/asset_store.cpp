/*
 * Maps request paths to pack entries. lookup_path normalises the path, is_unsafe screens it, and
 * asset_candidates lists the keys to try in order. resolve decompresses the first candidate found
 * in table_. The table is keyed by each entry's key, and the bodies remain spans into the pack.
 */
#include "assets/asset_store.h"

#include <utility>

#include "network/text.h"

namespace quorvel {
namespace {

// The request path as it is looked up: trailing "/" dropped, decoded, empty -> "index.html",
// leading "/" dropped.
std::string lookup_path(std::string_view request_path) {
  // Only one trailing slash is removed, before decoding, so "/" becomes "" and then "index.html".
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = text::percent_decode(request_path);
  if (path.empty()) path = "index.html";
  if (path.starts_with('/')) path.erase(0, 1);
  return path;
}

// A decoded path that must not be looked up: a NUL byte or a ".." segment.
bool is_unsafe(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return true;
  std::size_t start = 0;
  // The <= also checks the segment after the last slash, e.g. "a/.." yields ".." at start 2.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> asset_candidates(std::string_view request_path) {
  const std::string path = lookup_path(request_path);
  if (is_unsafe(path)) return {"/index.html"};
  // Example: "/docs" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html".
  return {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
}

std::string_view asset_content_type(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // A dot before the last slash belongs to a directory, so "/v1.2/app" has no extension and is
  // served as octet-stream.
  const std::string_view ext =
      (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
          ? std::string_view()
          : key.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "json") return "application/json";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "woff2") return "font/woff2";
  return "application/octet-stream";
}

std::optional<AssetStore> AssetStore::open(std::span<const std::uint8_t> pack,
                                           std::vector<std::string> global_script_hashes) {
  auto entries = read_asset_pack(pack);
  if (!entries) return std::nullopt;
  return AssetStore(std::move(*entries), std::move(global_script_hashes));
}

AssetStore::AssetStore(std::vector<PackedAsset> entries,
                       std::vector<std::string> global_script_hashes)
    : global_script_hashes_(std::move(global_script_hashes)) {
  for (auto& entry : entries) {
    std::string key = entry.key;
    // read_asset_pack has already refused duplicate keys, so each emplace inserts.
    table_.emplace(std::move(key), std::move(entry));
  }
}

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view key) const {
  auto it = table_.find(key);
  if (it == table_.end()) return std::nullopt;
  // Decompresses on every call.
  return unpack_body(it->second);
}

std::vector<std::string> AssetStore::keys() const {
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const auto& [key, entry] : table_) out.push_back(key);
  return out;
}

std::vector<std::string> AssetStore::csp_hashes(std::string_view key) const {
  auto it = table_.find(key);
  if (it == table_.end()) return {};
  std::vector<std::string> out = global_script_hashes_;
  out.insert(out.end(), it->second.csp_hashes.begin(), it->second.csp_hashes.end());
  return out;
}

std::variant<ServedAsset, std::string> AssetStore::resolve(std::string_view request_path) const {
  for (const auto& key : asset_candidates(request_path)) {
    auto it = table_.find(key);
    if (it == table_.end()) continue;
    auto body = unpack_body(it->second);
    // A found entry that fails to decompress ends the search with an error instead of falling
    // through to the next candidate.
    if (!body) return "asset could not be read: " + key;
    return ServedAsset{key, std::string(asset_content_type(key)), std::move(*body)};
  }
  // The text shows the normalised path, e.g. "/x/" gives "asset not found: x".
  return "asset not found: " + lookup_path(request_path);
}

}  // namespace quorvel
