// Replies and push lines come from the service; the JSON library parses and writes nested values
// recursively, so text nested deeper than a limit is refused before it is parsed.
#pragma once

#include <string_view>

namespace quorvel {

// True when no array or object in the text opens deeper than `limit` levels. Brackets inside
// strings do not count.
bool nesting_within(std::string_view text, int limit);

}  // namespace quorvel
