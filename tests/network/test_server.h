// Loopback servers for the network tests: a raw TCP server that hands each accepted connection to
// a handler on its own thread, and an HTTP/1.1 server (plain or TLS) built on it that records what
// it received and answers with a scripted reply.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvel::testing {

// One side of an accepted connection, plain or TLS.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual long read(char* buffer, size_t size) = 0;  // 0 at end, < 0 on failure
  virtual bool write(std::string_view bytes) = 0;
};

struct TlsFiles {
  std::string certificate;  // PEM chain
  std::string key;          // PEM
};

class TcpServer {
 public:
  using Handler = std::function<void(Stream&)>;
  // Listens on 127.0.0.1 (or ::1) at a free port (or the given one).
  explicit TcpServer(Handler handler, std::optional<TlsFiles> tls = std::nullopt, int port = 0,
                     bool ipv6 = false);
  ~TcpServer();  // stops accepting, shuts open connections down and joins every thread
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  void accept_loop();

  Handler handler_;
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> tls_{nullptr, SSL_CTX_free};
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Reads one request (head, then a Content-Length body); nullopt when the peer closed first.
std::optional<ReceivedRequest> read_request(Stream& stream);

// A whole HTTP/1.1 reply with Content-Length.
std::string http_reply(int status, std::string_view body,
                       std::vector<std::pair<std::string, std::string>> headers = {});

class HttpServer {
 public:
  // respond(request) gives the raw reply bytes; it runs on the connection's thread.
  using Responder = std::function<std::string(const ReceivedRequest&)>;
  explicit HttpServer(Responder respond, std::optional<TlsFiles> tls = std::nullopt, int port = 0);

  int port() const { return server_->port(); }
  int connections() const { return server_->accepted(); }
  std::string url(std::string_view scheme = "http") const;  // "http://127.0.0.1:<port>"
  std::vector<ReceivedRequest> received() const;

 private:
  Responder respond_;
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> received_;
  std::unique_ptr<TcpServer> server_;
};

bool write_all(int fd, std::string_view bytes);

// The bytes in gzip format (zlib).
std::string gzip(std::string_view bytes);

// A fresh private folder under the temporary folder.
std::string make_temp_dir();

// A test CA (ca.pem) and a server certificate for IP 127.0.0.1 signed by it, made with openssl.
struct TestCertificates {
  std::string ca;
  TlsFiles server;
};
TestCertificates make_test_certificates(const std::string& dir);

// A real tinyproxy on a free loopback port, asking for Basic authentication with the given user
// and password, and allowing CONNECT to any port (its packaged configuration allows only 443 and
// 563).
class Tinyproxy {
 public:
  Tinyproxy(const std::string& user, const std::string& password);
  ~Tinyproxy();  // stops the process it started
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  int port() const { return port_; }

 private:
  int port_ = 0;
  int pid_ = -1;
};

// A loopback listener whose queue is full, so that a further connect is never answered.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A free loopback port, found by binding port 0 and closing again.
int free_port();
// True once something accepts connections on 127.0.0.1:port (waits up to timeout).
bool wait_for_port(int port, std::chrono::milliseconds timeout);

}  // namespace quorvel::testing
