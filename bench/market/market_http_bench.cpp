// Board replies of growing size through the market HTTP executor against a loopback server (the
// timings its "board_http" line reports), and diagnostics lines appended per second.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "market/diagnostics.h"
#include "market/market_http.h"
#include "network/test_server.h"

using namespace quorvel;
using nlohmann::json;

namespace {

// Builds a full board body with `matches` rows, each holding two lines; the non-ASCII league name
// makes every row carry multi-byte UTF-8 text, so body size grows faster than the match count
// alone suggests.
std::string board_of(std::size_t matches) {
  json board = {{"revision", 7}, {"full", true}, {"server_time_ms", 1}, {"removed", json::array()}};
  json rows = json::array();
  for (std::size_t i = 0; i < matches; ++i) {
    rows.push_back({{"id", i},
                    {"league", "英格兰超级联赛"},
                    {"lines",
                     {{{"line", "0.5"}, {"home", 0.93}, {"away", 0.97}},
                      {{"line", "0.75"}, {"home", 0.88}, {"away", 1.02}}}}});
  }
  board["matches"] = std::move(rows);
  return board.dump();
}

void bench_boards() {
  std::string body;
  // The handler captures `body` by reference, so each loop pass that reassigns it changes what the
  // next request receives; `body` is declared first so it outlives the server.
  testing::HttpServer server(
      [&](const testing::ReceivedRequest&) { return testing::http_reply(200, body); });
  auto client = std::make_shared<HttpClient>();
  json line;
  MarketHttpEnv env{server.url(),
                    "1",
                    std::make_shared<std::atomic<bool>>(false),
                    [] { return Result<std::string>(std::string("token")); },
                    [client] { return Result<std::shared_ptr<HttpClient>>(client); },
                    [&](std::string_view, const json& details) { line = details; }};
  std::printf("%10s %12s %10s %10s %10s %12s\n", "matches", "bytes", "total ms", "body ms",
              "parse ms", "max RSS MiB");
  for (std::size_t matches : {1000, 10000, 50000, 100000}) {
    body = board_of(matches);
    // The sizes only grow, so once one passes the body limit every later one would too, and the
    // loop stops there.
    if (body.size() > kMarketBodyLimit) break;
    const auto started = std::chrono::steady_clock::now();
    const auto reply = market_request_http(env, {"/v1/board"});
    const auto total =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // `ru_maxrss` is the peak resident size of the whole process so far, so this column never
    // falls from one row to the next; dividing by 1024 turns the kilobytes reported on Linux into
    // MiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%10zu %12zu %10.1f %10s %10s %12.1f%s\n", matches, body.size(), total,
                line.value("body_ms", json()).dump().c_str(),
                line.value("parse_ms", json()).dump().c_str(), usage.ru_maxrss / 1024.0,
                reply.ok() ? "" : "  (refused)");
  }
}

void bench_diagnostics() {
  const auto folder = std::filesystem::path(testing::make_temp_dir()) / "diagnostics";
  const json details = {
      {"context", "1"}, {"elapsed_ms", 12}, {"operation", "board"}, {"status", 500}};
  const int lines = 20000;
  const auto started = std::chrono::steady_clock::now();
  // Each call appends one line; with 20000 lines, a run taking 0.5 s would print 40000 lines/s.
  for (int i = 0; i < lines; ++i) append_diagnostics_line(folder, 1, unix_ms_now(), "e", details);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("diagnostics: %d lines in %.2f s, %.0f lines/s (open, append, close each)\n", lines,
              seconds, lines / seconds);
  // Removes the whole temporary directory made above, not just the diagnostics folder inside it.
  std::filesystem::remove_all(folder.parent_path());
}

}  // namespace

int main() {
  bench_boards();
  bench_diagnostics();
}
