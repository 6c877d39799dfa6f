// A URL taken apart by libcurl's parser. Any scheme is accepted; nothing is decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct UrlParts {
  std::string scheme;                   // lower case
  std::optional<std::string> user;      // present and non-empty only
  std::optional<std::string> password;  // present even when empty
  std::string host;                     // as written, an IPv6 address in brackets; may be empty
  std::optional<int> port;              // only when written in the URL
  std::string path;                     // "/" for an origin
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// nullopt when the text is not a URL.
std::optional<UrlParts> parse_url(std::string_view text);

// The port a scheme uses when the URL names none: http/ws 80, https/wss 443, ftp 21.
std::optional<int> default_port(std::string_view scheme);

// The host without the square brackets of an IPv6 address.
std::string unbracketed(std::string_view host);

}  // namespace quorvel
