// Small text helpers of the network module.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::text {

bool is_valid_utf8(std::string_view bytes);
std::string ascii_lower(std::string_view text);
// "%41" becomes "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);
std::string base64(std::string_view bytes);

}  // namespace quorvel::text
