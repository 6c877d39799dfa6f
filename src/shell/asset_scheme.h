// The app's one origin, quorvel://localhost, serves the embedded page. This file holds the pure
// part: resolving a request to a response (status, type, body and, for HTML, the content security
// policy header). The web view glue lives in shell_window.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_store.h"

namespace quorvel::shell {

inline constexpr std::string_view app_scheme = "quorvel";
inline constexpr std::string_view app_origin = "quorvel://localhost";

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // set on every HTML response
};

// The policy sent with an HTML asset: the configured text, plus a script-src naming the page's
// own inline-script hashes when it has any.
std::string html_policy(const std::vector<std::string>& csp_hashes);

// A response for a request path; a failed resolution is a 404 whose body is the failure text.
SchemeResponse answer_asset_request(const AssetStore& assets, std::string_view path);

// True when `uri` is on the app's origin (scheme and host exactly, any path).
bool is_app_uri(std::string_view uri);

}  // namespace quorvel::shell
