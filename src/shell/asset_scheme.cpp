/*
 * Turns asset-store lookups into scheme responses and answers origin questions with plain string
 * checks. A found asset becomes a 200 with its bytes and type, and HTML also gets a policy built
 * from its inline-script hashes; a failed lookup becomes a 404 carrying the failure text.
 */
#include "shell/asset_scheme.h"

#include "config/app_config.h"

namespace quorvel::shell {

std::string html_policy(const std::vector<std::string>& csp_hashes) {
  std::string policy(config::content_security_policy);
  if (csp_hashes.empty()) return policy;
  // With the hashes h1 and h2, the policy ends in "; script-src 'self' h1 h2".
  policy += "; script-src 'self'";
  for (const auto& hash : csp_hashes) policy += " " + hash;
  return policy;
}

SchemeResponse answer_asset_request(const AssetStore& assets, std::string_view path) {
  auto resolved = assets.resolve(path);
  if (auto* failure = std::get_if<std::string>(&resolved))
    return SchemeResponse{404, "text/plain; charset=utf-8", *failure, std::nullopt};
  auto& asset = std::get<ServedAsset>(resolved);
  SchemeResponse response{200, asset.content_type,
                          std::string(asset.body.begin(), asset.body.end()), std::nullopt};
  if (asset.is_html()) response.content_security_policy = html_policy(assets.csp_hashes(asset.key));
  return response;
}

std::string user_script_pattern(std::string_view origin) {
  const auto host = origin.find("://");
  const auto port = origin.rfind(':');
  if (host != std::string_view::npos && port > host + 2) origin = origin.substr(0, port);
  return std::string(origin) + "/*";
}

bool is_on_origin(std::string_view origin, std::string_view uri) {
  if (!uri.starts_with(origin)) return false;
  auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace quorvel::shell
