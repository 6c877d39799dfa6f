// A push channel the page wants: its name and the generation it last saw.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

struct Channel {
  std::string channel;
  std::string generation;

  bool operator==(const Channel&) const = default;
};

using ChannelList = std::vector<Channel>;

}  // namespace quorvel
