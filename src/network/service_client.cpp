#include "network/service_client.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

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

namespace {

// Filled once, never emptied. Reading a filled slot takes no lock: `client` is written once,
// before `filled` is set, and never again.
struct ClientSlot {
  std::atomic<bool> filled{false};
  std::shared_ptr<HttpClient> client;
  std::mutex store;

  std::shared_ptr<HttpClient> load() const {
    return filled.load(std::memory_order_acquire) ? client : nullptr;
  }
  // The first client offered stays; a later one is dropped.
  std::shared_ptr<HttpClient> offer(std::shared_ptr<HttpClient> built) {
    std::lock_guard lock(store);
    if (!filled.load(std::memory_order_relaxed)) {
      client = std::move(built);
      filled.store(true, std::memory_order_release);
    }
    return client;
  }
};

}  // namespace

Result<std::shared_ptr<HttpClient>> service_client() {
  static ClientSlot slot;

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
  return slot.offer(std::move(built));
}

}  // namespace quorvel
