// AssetStore: the built page's files, looked up by key ("/index.html", "/assets/…") in a pack
// (assets/asset_pack.h). Bodies stay compressed; each get() decompresses afresh and nothing is
// cached. resolve() answers a request of the web view the way the app's origin serves its page:
//
//   1. drop one trailing "/", decode percent escapes; empty means "index.html"; drop a leading "/";
//   2. try the path, then path + ".html", then path + "/index.html", then "index.html";
//   3. nothing found: "asset not found: " + path.
//
// So "/" and every unknown path give the start page. A path with a ".." segment or a NUL byte
// (after decoding) is never looked up as such: it counts as unknown and gives the start page.
//
// Typical use by the shell:
//   auto store = AssetStore::open(embedded_asset_pack(), {injected_script_hash});
//   auto served = store->resolve(uri_path);  // ServedAsset or the error text
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "assets/asset_pack.h"

namespace quorvel {

struct ServedAsset {
  std::string key;           // the key that was found, e.g. "/index.html"
  std::string content_type;  // by kind: "text/html", "image/png", …
  std::vector<std::uint8_t> body;

  bool is_html() const { return content_type == "text/html"; }
};

class AssetStore {
 public:
  // Reads the table of `pack`, which must outlive the store (the embedded pack lives for the
  // whole process). `global_script_hashes` are the policy sources ("'sha256-…'") of the script the
  // shell injects into every page. Nothing when the pack is malformed.
  static std::optional<AssetStore> open(std::span<const std::uint8_t> pack,
                                        std::vector<std::string> global_script_hashes = {});

  // The decompressed bytes of the asset with this exact key, or nothing.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // Every key, in byte order.
  std::vector<std::string> keys() const;

  // The content-security-policy hashes for an HTML asset: the global list, then the asset's own
  // (empty for "/index.html"). Empty for an unknown key.
  std::vector<std::string> csp_hashes(std::string_view key) const;

  // Finds and decompresses the asset for a request path (the URI's path, without query).
  std::variant<ServedAsset, std::string> resolve(std::string_view request_path) const;

 private:
  AssetStore(std::vector<PackedAsset> entries, std::vector<std::string> global_script_hashes);

  std::map<std::string, PackedAsset, std::less<>> table_;
  std::vector<std::string> global_script_hashes_;
};

// The keys resolve() tries for a request path, in order; the last one is always "/index.html".
std::vector<std::string> asset_candidates(std::string_view request_path);

// The content type for a key, by its extension.
std::string_view asset_content_type(std::string_view key);

}  // namespace quorvel
