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
// Without the spaces, tabs, CRs and LFs at either end.
std::string_view trim(std::string_view text);
// A header value may hold visible ASCII, spaces and tabs: no control byte (CR and LF would start
// lines of their own) and no byte outside ASCII.
constexpr bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

}  // namespace quorvel::text
