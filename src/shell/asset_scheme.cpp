#include "shell/asset_scheme.h"

#include "config/app_config.h"

namespace quorvel::shell {

std::string html_policy(const std::vector<std::string>& csp_hashes) {
  std::string policy(config::content_security_policy);
  if (csp_hashes.empty()) return policy;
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

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(app_origin)) return false;
  auto rest = uri.substr(app_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace quorvel::shell
