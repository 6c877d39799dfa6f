/*
 * Runs every HTTP request on one libcurl multi handle driven by a private thread. perform checks
 * the request head, submit queues a Transfer under the mutex and wakes the thread, and the caller
 * blocks on that Transfer's future. The thread moves queued transfers into running_, configures an
 * easy handle for each, pumps curl_multi_perform and, for each finished handle, builds the
 * HttpOutcome in finish and fulfils the promise. The header, body and progress callbacks run on
 * that thread and write only into their own Transfer; on shutdown every queued and running request
 * gets the closed outcome.
 */
#include "network/http_client.h"

#include <curl/curl.h>

#include "network/io_kind.h"
#include "network/text.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace quorvel {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

// Four-iterator std::equal, so names of different lengths never match.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// curl_slist_append answers the list head, or null with the old list left as it was; the pointer
// is released before reset so that reset never frees nodes the new head still reaches.
void append(Slist& list, const std::string& line) {
  curl_slist* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) throw std::bad_alloc();
  (void)list.release();
  list.reset(grown);
}

// SSL_CERT_FILE / SSL_CERT_DIR replace the system trust store, as they do for OpenSSL itself.
struct TrustStore {
  std::optional<std::string> file;
  std::optional<std::string> dir;

  static TrustStore from_environment() {
    TrustStore store;
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) store.file = file;
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) store.dir = dir;
    return store;
  }
};

// One request in flight, owned by the client thread.
struct Transfer {
  HttpRequest request;
  std::promise<HttpOutcome> promise;
  Easy easy;
  Slist headers;
  Slist proxy_headers;
  char error_text[CURL_ERROR_SIZE] = {};
  HttpReply reply;
  int pending_status = 0;  // status line of the head being read
  bool head_done = false;
  bool body_skipped = false;  // stopped at the head: the status needs no body
  bool cancelled = false;
  // Reset again in start, so headers_time leaves out the time spent waiting in the queue.
  Clock::time_point sent = Clock::now();
  Clock::time_point head_end;
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Example: "HTTP/1.1 204 No Content" gives the four bytes "204 " after the first space, trimmed
  // to "204"; a code that does not come out as three characters leaves pending_status at 0.
  if (line.starts_with("HTTP/")) {
    // A new head (an interim 1xx reply is followed by another one).
    t.reply.headers.clear();
    t.pending_status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      const auto code = text::trim(line.substr(space + 1, 4));
      if (code.size() == 3) t.pending_status = std::atoi(std::string(code).c_str());
    }
  } else if (text::trim(line).empty()) {
    // Only the blank line of a final head (status 200 or more) ends the head; a 1xx head's blank
    // line is passed over and its headers are cleared by the next status line.
    if (t.pending_status >= 200) {
      t.head_done = true;
      t.head_end = Clock::now();
      if (t.request.body_only_for_200 && t.pending_status != 200) {
        // finish sees the resulting CURLE_WRITE_ERROR together with this flag and does not report
        // it as a failure.
        t.body_skipped = true;
        return 0;  // answering short ends the transfer here
      }
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Lines without a colon are dropped; name and value are both trimmed.
    t.reply.headers.emplace_back(std::string(text::trim(line.substr(0, colon))),
                                 std::string(text::trim(line.substr(colon + 1))));
  }
  return size * count;
}

// Keeps at most body_limit + 1 bytes; answering short makes libcurl stop reading.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // The body never holds more than limit + 1 bytes, since the call that reaches that size answers
  // 0, so room is at least 1. Example with limit 65536: 65530 bytes held and a 10-byte chunk give
  // room 7, so 7 bytes are kept, the body is 65537 bytes and it is flagged over the limit.
  const size_t room = t.request.body_limit + 1 - t.reply.body.size();
  if (bytes < room) {
    t.reply.body.append(data, bytes);
    return bytes;
  }
  t.reply.body.append(data, room);
  t.reply.body_over_limit = true;
  return 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // A nonzero answer makes libcurl abort the transfer; the flag lets finish mark the resulting
  // failure as cancelled.
  if (t.request.cancelled && t.request.cancelled()) {
    t.cancelled = true;
    return 1;
  }
  return 0;
}

std::string version_text(long version) {
  switch (version) {
    case CURL_HTTP_VERSION_1_0:
      return "HTTP/1.0";
    case CURL_HTTP_VERSION_1_1:
      return "HTTP/1.1";
    case CURL_HTTP_VERSION_2_0:
      return "HTTP/2.0";
    case CURL_HTTP_VERSION_3:
      return "HTTP/3.0";
    // Any other value, 0 included, reads as "HTTP/0.9".
    default:
      return "HTTP/0.9";
  }
}

// Sorts a failed transfer into an I/O category. libcurl reports the operating system's error for
// failed connects, sends and receives; the other codes are named by what they mean.
void classify(CURL* easy, CURLcode result, TransportFailure& failure) {
  if (result == CURLE_COULDNT_CONNECT || result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR) {
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    if (os_errno != 0) failure.os_code = static_cast<int>(os_errno);
  }
  failure.decode = result == CURLE_BAD_CONTENT_ENCODING;
  // An operating-system error takes precedence: a refused connect with ECONNREFUSED is named
  // "ConnectionRefused" although the code is CURLE_COULDNT_CONNECT.
  if (failure.os_code) {
    failure.io_kind = io_error_kind(*failure.os_code);
  } else if (result == CURLE_OPERATION_TIMEDOUT) {
    failure.io_kind = "TimedOut";
  } else if (result == CURLE_PARTIAL_FILE || result == CURLE_GOT_NOTHING) {
    failure.io_kind = "UnexpectedEof";
  } else if (failure.decode) {
    failure.io_kind = "InvalidData";
  } else {
    failure.io_kind = "Other";
  }
}

// Header lines go to the wire as they are: a value carrying CR or LF (a token from a reply, say)
// would add lines of its own, so a request with a header that is not well formed is never sent.
// Values may hold bytes outside ASCII: tokens and generations are the service's opaque texts.
bool well_formed(const HttpRequest& request) {
  // Only upper-case letters pass, so a lower-case method or one holding a hyphen is refused.
  const bool method_is_token =
      !request.method.empty() &&
      std::all_of(request.method.begin(), request.method.end(),
                  [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; });
  return method_is_token &&
         std::all_of(request.headers.begin(), request.headers.end(), [&](const HttpHeader& header) {
           // The name must be non-empty and free of colons so that "name: value" splits back at
           // the right place; the value only has to be free of control bytes.
           return !header.first.empty() && text::valid_header_value(header.first) &&
                  header.first.find(':') == std::string::npos &&
                  text::free_of_control_bytes(header.second);
         });
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Repeated headers answer their first occurrence; later duplicates are never seen.
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

class HttpClient::Engine {
 public:
  explicit Engine(const HttpClientOptions& options)
      : options_(options), trust_(TrustStore::from_environment()) {
    // curl_global_init runs once per process, on the first Engine built.
    static std::once_flag global_init;
    CURLcode init = CURLE_OK;
    std::call_once(global_init, [&] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (init != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
    multi_ = curl_multi_init();
    if (multi_ == nullptr) throw std::runtime_error("libcurl multi handle could not be created");
    // The thread starts last, so run sees multi_ and every other member already set.
    thread_ = std::thread([this] { run(); });
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex that submit checks it under, so nothing is queued after run's final
      // swap has seen it.
      stopping_ = true;
    }
    // Wakes a poll that may otherwise sleep up to 10 seconds; the multi handle is cleaned up only
    // once the thread has been joined.
    curl_multi_wakeup(multi_);
    thread_.join();
    curl_multi_cleanup(multi_);
  }

  std::future<HttpOutcome> submit(HttpRequest request) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    auto future = transfer->promise.get_future();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) {
        // A submit during shutdown resolves at once, so perform never waits on a thread that has
        // stopped.
        transfer->promise.set_value(closed_outcome());
        return future;
      }
      incoming_.push_back(std::move(transfer));
    }
    // Outside the lock; the wakeup interrupts curl_multi_poll so the new transfer starts without
    // waiting out the poll.
    curl_multi_wakeup(multi_);
    return future;
  }

 private:
  static HttpOutcome closed_outcome() {
    return HttpOutcome{std::nullopt, TransportFailure{.detail = "the HTTP client was closed"}};
  }

  // The client thread: starts new transfers, drives libcurl, completes finished ones.
  void run() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> arrived;
      bool stopping = false;
      {
        std::lock_guard lock(mutex_);
        // Swapping out the whole queue keeps the lock short; all libcurl work below runs unlocked.
        arrived.swap(incoming_);
        stopping = stopping_;
      }
      if (stopping) {
        for (auto& t : arrived) t->promise.set_value(closed_outcome());
        // Each handle leaves the multi handle before clear frees its Transfer and easy handle.
        for (auto& [easy, t] : running_) {
          curl_multi_remove_handle(multi_, easy);
          t->promise.set_value(closed_outcome());
        }
        running_.clear();
        return;
      }
      for (auto& t : arrived) start(std::move(t));

      int still_running = 0;
      curl_multi_perform(multi_, &still_running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        // Other message kinds are ignored; curl_multi_info_read answers null once its queue is
        // empty.
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      // Short waits while requests run, so that cancel checks are seen promptly.
      const int wait_ms = running_.empty() ? 10000 : 100;
      curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    }
  }

  void start(std::unique_ptr<Transfer> t) {
    t->easy.reset(curl_easy_init());
    if (!t->easy) {
      t->promise.set_value(
          HttpOutcome{std::nullopt, TransportFailure{.detail = "no easy handle could be created"}});
      return;
    }
    try {
      // An allocation failure while building the header lists ends this transfer with a failure
      // instead of escaping the client thread.
      configure(*t);
    } catch (const std::bad_alloc&) {
      t->promise.set_value(HttpOutcome{
          std::nullopt, TransportFailure{.detail = "the request could not be prepared"}});
      return;
    }
    t->sent = Clock::now();
    CURL* easy = t->easy.get();
    // Each failure path fulfils the promise and lets t go, freeing its easy handle; only a
    // successful add reaches running_, keyed by the easy pointer that finish later gets back.
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
      t->promise.set_value(HttpOutcome{
          std::nullopt, TransportFailure{.detail = "the request could not be started"}});
      return;
    }
    running_.emplace(easy, std::move(t));
  }

  void configure(Transfer& t) {
    CURL* e = t.easy.get();
    const HttpRequest& r = t.request;
    curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Restricts the URL to http and https, so any other scheme fails instead of being fetched.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, as it runs on a thread other than the main one.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_text);

    if (r.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (r.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.body) {
      // libcurl does not copy POSTFIELDS; the body lives in t.request, which lives as long as the
      // transfer.
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    }
    for (const auto& [name, value] : r.headers) append(t.headers, name + ": " + value);
    append(t.headers, "Expect:");  // send bodies at once, never wait for 100-continue
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.get());

    // Offers exactly "gzip" and hands over the decoded body.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    // MAXAGE_CONN takes seconds, the unit of idle_timeout.
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(options_.idle_timeout.count()));

    // libcurl would read proxy variables itself: both options are always set explicitly.
    const bool https = r.url.starts_with("https://");
    if (https && options_.proxy) {
      curl_easy_setopt(e, CURLOPT_PROXY, options_.proxy->url.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      // Keeps the proxy's reply to CONNECT out of on_header, whose blank line would otherwise end
      // the head before the service's reply arrives.
      curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      if (options_.proxy->authorization) {
        append(t.proxy_headers, "Proxy-Authorization: " + *options_.proxy->authorization);
        curl_easy_setopt(e, CURLOPT_PROXYHEADER, t.proxy_headers.get());
        // Separate header lists: request headers go only to the service and Proxy-Authorization
        // only to the proxy.
        curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
      }
    } else {
      // An empty proxy turns proxies off, including any named by environment variables, so plain
      // HTTP and HTTPS without a configured proxy go direct.
      curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");

    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust_.file) curl_easy_setopt(e, CURLOPT_CAINFO, trust_.file->c_str());
    if (trust_.dir) curl_easy_setopt(e, CURLOPT_CAPATH, trust_.dir->c_str());

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  }

  void finish(CURL* easy, CURLcode result) {
    // Extracting takes the entry out of running_ together with its ownership; an unknown handle is
    // ignored.
    auto node = running_.extract(easy);
    if (node.empty()) return;
    std::unique_ptr<Transfer> t = std::move(node.mapped());
    curl_multi_remove_handle(multi_, easy);

    const auto done = Clock::now();
    HttpOutcome outcome;
    // No reply is reported unless a final head was read.
    if (t->head_done) {
      HttpReply reply = std::move(t->reply);
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      reply.status = static_cast<int>(status);
      long version = 0;
      curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
      reply.http_version = version_text(version);
      if (auto length = reply.header("Content-Length")) {
        char* end = nullptr;
        const auto value = std::strtoull(length->c_str(), &end, 10);
        // Kept only when strtoull consumed the whole non-empty value: "120" gives 120, while "" or
        // "12 bytes" leaves content_length empty.
        if (end != length->c_str() && *end == '\0') reply.content_length = value;
      }
      reply.headers_time = since(t->sent, t->head_end);
      reply.body_time = since(t->head_end, done);
      outcome.reply = std::move(reply);
    }
    // WRITE_ERROR with a reply means a callback stopped on purpose, for a body over the limit or a
    // skipped non-200 body; these complete without a failure.
    const bool stopped_on_purpose = result == CURLE_WRITE_ERROR && outcome.reply &&
                                    (outcome.reply->body_over_limit || t->body_skipped);
    if (result != CURLE_OK && !stopped_on_purpose) {
      TransportFailure failure;
      curl_off_t connect_time = 0;
      curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time);
      failure.timeout = result == CURLE_OPERATION_TIMEDOUT;
      failure.connect = result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
                        result == CURLE_COULDNT_RESOLVE_PROXY ||
                        (failure.timeout && connect_time == 0);
      failure.cancelled = t->cancelled;
      classify(easy, result, failure);
      // The error buffer's text is more specific; libcurl's generic message for the code is the
      // fallback.
      failure.detail = t->error_text[0] != '\0' ? t->error_text : curl_easy_strerror(result);
      outcome.failure = std::move(failure);
    }
    t->promise.set_value(std::move(outcome));
  }

  const HttpClientOptions& options_;
  const TrustStore trust_;
  CURLM* multi_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::unique_ptr<Transfer>> incoming_;      // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
  std::map<CURL*, std::unique_ptr<Transfer>> running_;  // client thread only
};

// options_ is declared before engine_, so the Engine's reference binds to the already-moved
// options member.
HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), engine_(std::make_unique<Engine>(options_)) {}

HttpClient::~HttpClient() = default;

HttpOutcome HttpClient::perform(HttpRequest request) {
  if (!well_formed(request)) {
    return HttpOutcome{std::nullopt, TransportFailure{.detail = "malformed request head"}};
  }
  // get blocks the calling thread until the client thread fulfils the promise.
  return engine_->submit(std::move(request)).get();
}

}  // namespace quorvel
