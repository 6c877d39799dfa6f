/*
 * Checks the page's channel list entry by entry. A name is chosen by prefix, and the rest of it is
 * tested as 64 lower-case hex digits or a lower-case UUID; otherwise the whole name must match a
 * fixed name exactly.
 */
#include "market/channel_rules.h"

#include <algorithm>
#include <array>

namespace quorvel {
namespace {

bool is_lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

constexpr std::array<std::string_view, 5> kFixedChannels = {
    "source:crown", "source:ps3838", "source:saba", "source:liji", "leads:all"};

}  // namespace

bool is_hex64(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_lower_hex);
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    // A dash place must hold '-', every other place a lower-case hex digit, so an upper-case 'A'
    // anywhere fails.
    if (dash_place ? text[i] != '-' : !is_lower_hex(text[i])) return false;
  }
  return true;
}

bool is_channel_name(std::string_view name) {
  constexpr std::string_view market = "market:";
  constexpr std::string_view match = "match:";
  // A known prefix decides the case alone: "market:" followed by 63 digits is refused outright,
  // and the fixed names are not tried.
  if (name.starts_with(market)) return is_hex64(name.substr(market.size()));
  if (name.starts_with(match)) return is_uuid(name.substr(match.size()));
  return std::find(kFixedChannels.begin(), kFixedChannels.end(), name) != kFixedChannels.end();
}

bool channel_list_allowed(const ChannelList& channels) {
  if (channels.size() > kMaxChannels) return false;
  return std::all_of(channels.begin(), channels.end(), [](const Channel& c) {
    return is_channel_name(c.channel) && c.generation.size() <= kMaxGenerationBytes;
  });
}

}  // namespace quorvel
