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
// No control byte: nothing from 0x00 to 0x1F but the tab, and no 0x7F (CR and LF would start
// header lines of their own). Bytes from 0x80 up pass: the service's tokens and subscription
// generations are opaque texts, sent as they are.
constexpr bool free_of_control_bytes(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte == 0x7F)) return false;
  }
  return true;
}
// Visible ASCII, spaces and tabs only: no control byte and no byte outside ASCII.
constexpr bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    if (static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return free_of_control_bytes(value);
}

}  // namespace quorvel::text
