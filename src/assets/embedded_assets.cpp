#include "assets/embedded_assets.h"

// Defined in embedded_assets.S around the .incbin of the pack.
extern "C" const std::uint8_t quorvel_asset_pack_begin[];
extern "C" const std::uint8_t quorvel_asset_pack_end[];

namespace quorvel {

std::span<const std::uint8_t> embedded_asset_pack() {
  return {quorvel_asset_pack_begin, quorvel_asset_pack_end};
}

}  // namespace quorvel
