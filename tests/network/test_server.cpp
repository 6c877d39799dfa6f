#include "network/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {
namespace {

class PlainStream : public Stream {
 public:
  explicit PlainStream(int fd) : fd_(fd) {}
  // recv returns 0 when the peer closes and a negative value on error, matching the Stream
  // contract.
  long read(char* buffer, size_t size) override { return ::recv(fd_, buffer, size, 0); }
  bool write(std::string_view bytes) override { return write_all(fd_, bytes); }

 private:
  int fd_;
};

class TlsStream : public Stream {
 public:
  // The TLS handshake runs in the constructor, on the connection thread. If it fails, ok_ stays
  // false and the handler is skipped.
  TlsStream(SSL_CTX* ctx, int fd) : ssl_(SSL_new(ctx), SSL_free) {
    SSL_set_fd(ssl_.get(), fd);
    ok_ = SSL_accept(ssl_.get()) == 1;
  }
  bool ok() const { return ok_; }
  long read(char* buffer, size_t size) override {
    const int n = SSL_read(ssl_.get(), buffer, static_cast<int>(size));
    // An orderly TLS close maps to 0, and every other failure maps to -1.
    return n > 0 ? n : (SSL_get_error(ssl_.get(), n) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
  }
  bool write(std::string_view bytes) override {
    // An empty write succeeds without calling SSL_write. Otherwise the write succeeds only if one
    // SSL_write takes every byte.
    return bytes.empty() || SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size())) ==
                                static_cast<int>(bytes.size());
  }

 private:
  std::unique_ptr<SSL, void (*)(SSL*)> ssl_;
  bool ok_ = false;
};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The function loops over partial sends. MSG_NOSIGNAL turns a vanished peer into an error instead
// of SIGPIPE, EINTR is retried, and a send of 0 counts as failure.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// The TLS files are checked before any socket exists, so a bad file throws with nothing to close.
TcpServer::TcpServer(Handler handler, std::optional<TlsFiles> tls, int port, bool ipv6)
    : handler_(std::move(handler)) {
  if (tls) {
    tls_.reset(SSL_CTX_new(TLS_server_method()));
    if (SSL_CTX_use_certificate_chain_file(tls_.get(), tls->certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_.get(), tls->key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("test server: TLS files not usable");
    }
  }
  // SO_REUSEADDR lets a fixed port be bound again right after an earlier server on it closed.
  listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage storage{};
  socklen_t length;
  if (ipv6) {
    auto& address = reinterpret_cast<sockaddr_in6&>(storage);
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof address;
  } else {
    auto& address = reinterpret_cast<sockaddr_in&>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof address;
  }
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      ::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("test server: cannot listen");
  }
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length);
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                     : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  // The acceptor starts last, once listener_ and port_ are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// Shutting the listener down makes the blocked accept return with stopping_ already true, so the
// acceptor exits before the connections are touched.
TcpServer::~TcpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
}

void TcpServer::accept_loop() {
  for (;;) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    // A failed accept ends the loop only while stopping. Otherwise it is retried.
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++accepted_;
    // open_fds_ and threads_ change under the same mutex the destructor takes. Threads are joined
    // only in the destructor.
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      // TLS writes go through write(): a peer that hung up must not end the test with SIGPIPE.
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
      if (tls_) {
        TlsStream stream(tls_.get(), fd);
        if (stream.ok()) handler_(stream);
      } else {
        PlainStream stream(fd);
        handler_(stream);
      }
      std::lock_guard lock(mutex_);
      // The fd is erased and closed under the lock, so the destructor's shutdown loop never sees a
      // number that is already closed.
      std::erase(open_fds_, fd);
      ::close(fd);
    });
  }
}

// Bytes that arrive after the blank line in the same read start the body. The body is read until
// Content-Length is reached. Without that header the body is whatever came with the head.
std::optional<ReceivedRequest> read_request(Stream& stream) {
  std::string data;
  char buffer[4096];
  size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long n = stream.read(buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    data.append(buffer, static_cast<size_t>(n));
  }
  ReceivedRequest request;
  const std::string head = data.substr(0, head_end);
  size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  request.method = first.substr(0, first.find(' '));
  // The target lies between the first and last space, so "GET /a HTTP/1.1" gives "/a".
  request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
  // Lines without a colon are skipped, leading spaces of a value are trimmed, and a repeated
  // header name keeps its last value.
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[lower(line.substr(0, colon))] = value;
  }
  request.body = data.substr(head_end + 4);
  if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
    const size_t wanted = std::stoul(length->second);
    while (request.body.size() < wanted) {
      const long n = stream.read(buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<size_t>(n));
    }
  }
  return request;
}

std::string http_reply(int status, std::string_view body,
                       std::vector<std::pair<std::string, std::string>> headers) {
  // The reason phrase is always "Status" whatever the code.
  std::string reply = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : headers) reply += name + ": " + value + "\r\n";
  reply += "\r\n";
  reply += body;
  return reply;
}

HttpServer::HttpServer(Responder respond, std::optional<TlsFiles> tls, int port)
    : respond_(std::move(respond)) {
  // The per-connection loop serves several requests on one connection. Each request is recorded
  // before its reply is written, and the loop stops when the peer closes or a write fails.
  server_ = std::make_unique<TcpServer>(
      [this](Stream& stream) {
        while (auto request = read_request(stream)) {
          {
            std::lock_guard lock(mutex_);
            received_.push_back(*request);
          }
          if (!stream.write(respond_(*request))) return;
        }
      },
      std::move(tls), port);
}

std::string HttpServer::url(std::string_view scheme) const {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port());
}

std::vector<ReceivedRequest> HttpServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // windowBits 15 + 16 selects the gzip wrapper. A single Z_FINISH call into a deflateBound-sized
  // buffer completes the stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("zlib");
  }
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string make_temp_dir() {
  // mkdtemp replaces the XXXXXX in place and creates the folder.
  std::string pattern = "/tmp/quorvel-network-test.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

TestCertificates make_test_certificates(const std::string& dir) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string script =
      "cd '" + dir + "' && " + "openssl req -x509 " + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quorvel Test CA'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
      " 2>/dev/null && " +
      "openssl req " + key +
      " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
      " 2>/dev/null && " +
      "printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > server.ext && "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
      " -extfile server.ext -out server.pem 2>/dev/null";
  if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl failed");
  return {dir + "/ca.pem", {dir + "/server.pem", dir + "/server.key"}};
}

// The backlog is 0 and nothing ever accepts. The four non-blocking connects fill the queue, and
// the 50 ms sleep gives them time to land before a test connects.
SilentListener::SilentListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 0) != 0) {
    throw std::runtime_error("silent listener");
  }
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Nobody accepts: a few connections fill the queue, after which SYNs are dropped.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

SilentListener::~SilentListener() {
  for (int fd : fillers_) ::close(fd);
  ::close(listener_);
}

// The probe server is destroyed on return, which frees the port it was given.
int free_port() {
  TcpServer probe([](Stream&) {});
  return probe.port();
}

// The function tries a blocking connect every 50 ms until one succeeds or the deadline passes.
bool wait_for_port(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// "-d" keeps tinyproxy in the foreground, so pid_ is the proxy itself and SIGTERM plus waitpid
// stops and reaps it. If the port never opens, the process is stopped before throwing.
Tinyproxy::Tinyproxy(const std::string& user, const std::string& password) {
  const std::string dir = make_temp_dir();
  port_ = free_port();
  const std::string config = dir + "/tinyproxy.conf";
  std::ofstream(config) << "Port " << port_ << "\n"
                        << "Listen 127.0.0.1\n"
                        << "Timeout 30\n"
                        << "MaxClients 20\n"
                        << "Allow 127.0.0.1\n"
                        << "BasicAuth " << user << " " << password << "\n"
                        << "LogLevel Warning\n"
                        << "LogFile \"" << dir << "/tinyproxy.log\"\n";
  // No ConnectPort line: CONNECT is allowed to every port.
  const char* argv[] = {"tinyproxy", "-d", "-c", config.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "tinyproxy", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
      0) {
    throw std::runtime_error("tinyproxy could not be started");
  }
  pid_ = pid;
  if (!wait_for_port(port_, std::chrono::seconds(5))) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("tinyproxy did not come up");
  }
}

Tinyproxy::~Tinyproxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace quorvel::testing
