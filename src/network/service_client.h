// The service address and the process-wide HTTP client that every service request uses.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "main/result.h"
#include "network/base_url.h"
#include "network/http_client.h"
#include "network/proxy.h"

namespace quorvel {

// The local service addresses that may use plain HTTP and never use a proxy. Compared with
// BASE_URL as texts, byte for byte.
inline constexpr std::array<std::string_view, 2> LOCAL_ENDPOINTS = {"http://127.0.0.1:47846",
                                                                    "http://127.0.0.1:47866"};

struct ServiceAddress {
  bool local = false;  // one of LOCAL_ENDPOINTS
};

// The address rules: an https origin without user, password, query, fragment or path, or one of
// the local endpoints exactly.
Result<ServiceAddress> check_service_address(std::string_view base_url);

// A once-filled cell holding a client: filled by the first get() that passes the address checks
// and builds a client, never emptied. Reading a filled cell takes no lock.
class ServiceClientSlot {
 public:
  using ProxySource = std::function<ClientProxyDecision(std::string_view url, bool local)>;

  // Checks base_url on every call; on an empty cell asks proxy_source once for this build.
  Result<std::shared_ptr<HttpClient>> get(std::string_view base_url,
                                          const ProxySource& proxy_source);

 private:
  std::shared_ptr<HttpClient> load() const;
  std::shared_ptr<HttpClient> offer(std::shared_ptr<HttpClient> built);

  std::atomic<bool> filled_{false};
  std::shared_ptr<HttpClient> client_;  // written once, before filled_ is set
  std::mutex store_;
};

// The shared client, built on the first call that passes the address checks. The checks run on
// every call, so a bad BASE_URL fails every request and never builds a client.
Result<std::shared_ptr<HttpClient>> service_client();

}  // namespace quorvel
