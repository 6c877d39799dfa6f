/*
 * Wraps libcurl's CURLU parser: parse_url sets the whole text, then reads each part back through
 * get_part, turning a missing part into nullopt or a default.
 */
#include "network/url.h"

#include <curl/curl.h>

#include <memory>

namespace quorvel {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// One part of a parsed URL; nullopt when the URL has none.
std::optional<std::string> get_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  // curl_url_get hands out an allocated copy that must be released with curl_free, so it is moved
  // into a std::string first.
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  // CURLU_NON_SUPPORT_SCHEME lets through schemes that libcurl itself does not support; the owned
  // copy supplies the NUL-terminated text the C API needs.
  if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return std::nullopt;
  }
  UrlParts parts;
  parts.scheme = get_part(url.get(), CURLUPART_SCHEME).value_or("");
  parts.user = get_part(url.get(), CURLUPART_USER);
  // An empty user name counts as none.
  if (parts.user && parts.user->empty()) parts.user.reset();
  parts.password = get_part(url.get(), CURLUPART_PASSWORD);
  parts.host = get_part(url.get(), CURLUPART_HOST).value_or("");
  if (auto port = get_part(url.get(), CURLUPART_PORT)) parts.port = std::stoi(*port);
  parts.path = get_part(url.get(), CURLUPART_PATH).value_or("/");
  parts.query = get_part(url.get(), CURLUPART_QUERY);
  parts.fragment = get_part(url.get(), CURLUPART_FRAGMENT);
  return parts;
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string unbracketed(std::string_view host) {
  // Example: "[::1]" gives "::1" and "[]" gives an empty text, while a lone "[" is returned
  // unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return std::string(host.substr(1, host.size() - 2));
  }
  return std::string(host);
}

}  // namespace quorvel
