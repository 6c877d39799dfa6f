// The page's asset pack, built from dist/ when the program is built and linked into it by the
// library quorvel_embedded_assets. Open it with AssetStore::open (assets/asset_store.h).
#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

// The pack's bytes; they live for the whole process.
std::span<const std::uint8_t> embedded_asset_pack();

}  // namespace quorvel
