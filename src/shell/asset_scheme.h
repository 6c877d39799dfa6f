// The app's one origin, quorvel://localhost, serves the embedded page. This file holds the pure
// part: resolving a request to a response (status, type, body and, for HTML, the content security
// policy header). The web view glue lives in asset_serving.cpp.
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

// True when `uri` is on `origin` (scheme, host and port exactly, any path).
bool is_on_origin(std::string_view origin, std::string_view uri);

// True when `uri` is on the app's origin.
inline bool is_app_uri(std::string_view uri) {
  return is_on_origin(app_origin, uri);
}

// Where the window's page comes from, fixed when the program is built. Every build serves the
// embedded page on the app's origin except a development build, which loads the page's
// development server so that a change to the page shows without rebuilding the program. The
// bridge, navigation and the document-start script accept exactly the one origin of the page.
struct PageSource {
  std::string_view origin;
  std::string_view start_uri;
};
// The web view's URL pattern for scripts injected into the page's top frame. Its patterns name no
// port, so a port is left out; navigation keeps the top frame on the page's exact origin.
std::string user_script_pattern(std::string_view origin);

inline constexpr PageSource embedded_page{app_origin, "quorvel://localhost/index.html"};
inline constexpr PageSource dev_server_page{"http://127.0.0.1:5179", "http://127.0.0.1:5179/"};

}  // namespace quorvel::shell
