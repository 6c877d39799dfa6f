// The blocking HTTP client shared by every service request. One internal thread drives libcurl's
// multi interface; callers on any thread submit a request and block until its outcome. Each
// request gets its own easy handle on that thread, and finished connections stay in the multi
// handle's pool for reuse.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

// The proxy the client sends HTTPS requests through (plain HTTP requests go direct).
struct ClientProxy {
  std::string url{};                           // "http://host:port/"
  std::optional<std::string> authorization{};  // Proxy-Authorization value for the tunnel request
};

struct HttpClientOptions {
  std::chrono::milliseconds total_timeout{8000};    // connect, send and the whole reply
  std::chrono::milliseconds connect_timeout{3000};  // a new connection to the service or proxy
  std::chrono::seconds idle_timeout{50};            // pooled connections older than this close
  std::optional<ClientProxy> proxy{};
};

using HttpHeader = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  std::vector<HttpHeader> headers{};
  std::optional<std::string> body{};  // sent as it is; set the content type in headers
  // Bytes of decoded body accepted. Reading stops once one byte more has arrived.
  std::size_t body_limit = 65536;
  // True: a reply whose final status is not 200 ends with its head; its body is never read (the
  // connection is closed instead of drained), so a slow error body costs no time.
  bool body_only_for_200 = false;
  // Polled on the client thread while the request runs; true abandons it.
  std::function<bool()> cancelled{};
};

// The reply as far as it arrived.
struct HttpReply {
  int status = 0;
  std::string http_version;         // "HTTP/1.1", ...
  std::vector<HttpHeader> headers;  // of the final reply, names as sent
  std::optional<std::uint64_t> content_length;
  std::string body;  // decoded; at most body_limit + 1 bytes
  bool body_over_limit = false;
  std::chrono::milliseconds headers_time{0};  // from sending to the end of the head
  std::chrono::milliseconds body_time{0};     // from the end of the head to the end of the body

  std::optional<std::string> header(std::string_view name) const;  // first match, any case
};

struct TransportFailure {
  bool timeout = false;
  bool connect = false;    // the service or proxy could not be reached
  bool cancelled = false;  // HttpRequest::cancelled said so
  bool decode = false;     // the reply's content encoding could not be decoded
  // The I/O category of the failure (network/io_kind.h): from the operating system's error when
  // there is one, else "TimedOut", "UnexpectedEof" (the reply ended early), "InvalidData" (a
  // decoding failure) or "Other".
  std::string io_kind = "Other";
  std::optional<int> os_code{};  // the operating system's error number, when one was reported
  std::string detail{};          // libcurl's description, for logs only
};

// A request's outcome: no reply (failure before the head), a whole reply, or a reply whose body
// failed part-way (both set).
struct HttpOutcome {
  std::optional<HttpReply> reply{};
  std::optional<TransportFailure> failure{};

  bool complete() const { return reply.has_value() && !failure.has_value(); }
};

class HttpClient {
 public:
  // Starts the client thread. Throws std::runtime_error when libcurl cannot be set up.
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();  // fails unfinished requests and joins the thread
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request once, with no redirects followed, and waits for its outcome. A method that
  // is not upper-case letters, or a header that would not stay one line (a control byte other
  // than tab; in a name also a colon or a byte outside ASCII), fails without anything sent.
  HttpOutcome perform(HttpRequest request);

  const HttpClientOptions& options() const { return options_; }

 private:
  class Engine;
  HttpClientOptions options_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace quorvel
