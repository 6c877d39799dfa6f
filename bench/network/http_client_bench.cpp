// Round trips on the shared HTTP client against a loopback server, plain and TLS: requests per
// second and how many connections the server accepted (pooled connections are reused).
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "network/account_reply.h"
#include "network/test_server.h"

using namespace quorvel;

namespace {

// Sends `per_thread` requests from each of `threads` threads through one shared client and reports
// throughput, mean time per request, and how many new connections the server saw.
void run(const char* label, testing::HttpServer& server, const std::string& scheme, int threads,
         int per_thread) {
  HttpClient client;
  const std::string url = server.url(scheme) + "/v1/auth/me";
  // The server's connection count is cumulative across runs, so only the difference from this
  // starting value is printed.
  const int before = server.connections();
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  // Atomic because every worker thread increments it concurrently.
  std::atomic<int> failures{0};
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) {
        if (!account_reply("/v1/auth/me",
                           client.perform(account_http_request(url, std::nullopt, "token")))
                 .ok()) {
          ++failures;
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int total = threads * per_thread;
  std::printf("%-28s %6d requests  %8.0f req/s  %7.3f ms each  %3d connections  %d failed\n", label,
              total, total / seconds, seconds * 1000 / total, server.connections() - before,
              failures.load());
}

}  // namespace

int main() {
  const auto certificates = testing::make_test_certificates(testing::make_temp_dir());
  // Points the client's CA lookup at the test authority so the TLS server's certificate is
  // accepted; this must be set before any client is made in `run`.
  setenv("SSL_CERT_FILE", certificates.ca.c_str(), 1);
  const auto reply = [](const testing::ReceivedRequest&) {
    return testing::http_reply(200, R"({"user":{"id":"u-1","name":"bench"}})");
  };
  testing::HttpServer plain(reply);
  testing::HttpServer tls(reply, certificates.server);
  // The per-caller counts keep totals equal within each scheme: 2000 plain and 1000 TLS requests.
  run("http, 1 caller", plain, "http", 1, 2000);
  run("http, 8 callers", plain, "http", 8, 250);
  run("https, 1 caller", tls, "https", 1, 1000);
  run("https, 8 callers", tls, "https", 8, 125);
  return 0;
}
