// The app's one origin, quorvel://localhost, serves the embedded page. This file holds the pure
// part: resolving a request to a response (status, type, body and, for HTML, the content security
// policy header). The web view glue lives in shell_window.cpp.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvel::shell {

inline constexpr std::string_view app_scheme = "quorvel";
inline constexpr std::string_view app_origin = "quorvel://localhost";

struct ServedAsset {
  std::string body;
  std::string content_type;             // "text/html", "text/javascript", ...
  std::vector<std::string> csp_hashes;  // the page's own inline-script hashes (HTML only)
};

// Where the page's files come from (the embedded asset table in the program).
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Resolves a request path by the asset table's rules, or gives the failure text
  // ("asset not found: " + path).
  virtual std::variant<ServedAsset, std::string> resolve(std::string_view path) const = 0;
};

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
SchemeResponse answer_asset_request(const AssetSource& assets, std::string_view path);

// True when `uri` is on the app's origin (scheme and host exactly, any path).
bool is_app_uri(std::string_view uri);

}  // namespace quorvel::shell
