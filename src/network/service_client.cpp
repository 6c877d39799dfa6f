#include "network/service_client.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "network/proxy.h"
#include "network/url.h"

namespace quorvel {

Result<ServiceAddress> check_service_address(std::string_view base_url) {
  const auto url = parse_url(base_url);
  if (!url) return errors::service_address_invalid;
  const bool local =
      std::find(LOCAL_ENDPOINTS.begin(), LOCAL_ENDPOINTS.end(), base_url) != LOCAL_ENDPOINTS.end();
  // The parser drops an empty query or fragment ("https://host?"), so the text is checked too.
  const bool has_query = url->query.has_value() || base_url.find('?') != std::string_view::npos;
  const bool has_fragment =
      url->fragment.has_value() || base_url.find('#') != std::string_view::npos;
  if ((url->scheme != "https" && !local) || url->user || url->password || has_query ||
      has_fragment || url->path != "/") {
    return errors::service_address_not_https;
  }
  return ServiceAddress{.local = local};
}

Result<std::shared_ptr<HttpClient>> service_client() {
  static std::atomic<std::shared_ptr<HttpClient>> slot;

  auto address = check_service_address(BASE_URL);
  if (!address) return std::move(address).error();
  if (auto client = slot.load()) return client;

  auto proxy = proxy_error_to_configuration(system_proxy(BASE_URL, address.value().local));
  if (!proxy) return std::move(proxy).error();
  std::shared_ptr<HttpClient> built;
  try {
    built = std::make_shared<HttpClient>(HttpClientOptions{.proxy = std::move(proxy).value()});
  } catch (const std::exception&) {
    return errors::account_unreachable;
  }
  // Two first callers may both build; the first to store wins and the other client is dropped.
  std::shared_ptr<HttpClient> empty;
  if (slot.compare_exchange_strong(empty, built)) return built;
  return empty;
}

}  // namespace quorvel
