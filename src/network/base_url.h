// The service address, fixed when the program is built. Kept apart from the HTTP client so that
// the records derived from it (scope ids, the vault's origin) need nothing else.
#pragma once

#include <string_view>

namespace quorvel {

// The service origin: no path, no trailing slash.
inline constexpr std::string_view BASE_URL = QUORVEL_BASE_URL;

}  // namespace quorvel
