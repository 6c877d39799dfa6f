// The rules a page's channel list must keep before it reaches the market worker: at most 105
// entries; each name is "market:" + 64 lower-case hex digits, "match:" + a lower-case UUID, or one
// of the fixed names; each generation at most 80 bytes (content not checked). Names may repeat.
#pragma once

#include <cstddef>
#include <string_view>

#include "market/channel.h"

namespace quorvel {

inline constexpr std::size_t kMaxChannels = 105;
inline constexpr std::size_t kMaxGenerationBytes = 80;

// Exactly 64 bytes, each one of "0123456789abcdef".
bool is_hex64(std::string_view text);

// Exactly 36 bytes, "-" at 8, 13, 18 and 23, every other byte one of "0123456789abcdef".
bool is_uuid(std::string_view text);

bool is_channel_name(std::string_view name);

// True when the whole list keeps the rules above.
bool channel_list_allowed(const ChannelList& channels);

}  // namespace quorvel
