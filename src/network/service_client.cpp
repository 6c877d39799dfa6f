/*
 * Checks the service address and hands out one shared HTTP client per slot. get validates the URL
 * and returns the stored client when the slot is filled. Otherwise it resolves the proxy, builds a
 * client and stores it through offer. offer sets filled_ with release after writing client_, and
 * load reads filled_ with acquire, so a reader that sees true also sees the client.
 */
#include "network/service_client.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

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

std::shared_ptr<HttpClient> ServiceClientSlot::load() const {
  return filled_.load(std::memory_order_acquire) ? client_ : nullptr;
}

std::shared_ptr<HttpClient> ServiceClientSlot::offer(std::shared_ptr<HttpClient> built) {
  std::lock_guard lock(store_);
  // A relaxed read is enough here, since the lock orders it against the only store.
  if (!filled_.load(std::memory_order_relaxed)) {
    client_ = std::move(built);
    filled_.store(true, std::memory_order_release);
  }
  return client_;
}

Result<std::shared_ptr<HttpClient>> ServiceClientSlot::get(std::string_view base_url,
                                                           const ProxySource& proxy_source) {
  auto address = check_service_address(base_url);
  if (!address) return std::move(address).error();
  if (auto client = load()) return client;

  auto proxy = proxy_error_to_configuration(proxy_source(base_url, address.value().local));
  if (!proxy) return std::move(proxy).error();
  std::shared_ptr<HttpClient> built;
  try {
    built = std::make_shared<HttpClient>(HttpClientOptions{.proxy = std::move(proxy).value()});
  } catch (const std::exception&) {
    // A throwing constructor is reported as the service being unreachable and leaves the slot
    // empty, so the next call builds again.
    return errors::account_unreachable;
  }
  // Two first callers may both build; the first to store wins and the other client is dropped.
  return offer(std::move(built));
}

Result<std::shared_ptr<HttpClient>> service_client() {
  static ServiceClientSlot slot;
  return slot.get(BASE_URL, system_proxy);
}

}  // namespace quorvel
