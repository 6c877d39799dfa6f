// The largest accepted board reply (just under 20 MiB) decoded into the text the page receives:
// the reply decoder against the JSON library's tree (parse alone, and parse plus writing the
// text back out, the work a reply cost before). Best of five runs; the decoder's first call is
// shown apart. Prints `name: value unit` lines; MB are 10^6 bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "market/market_http.h"
#include "market/market_reply.h"
#include "util/large_blocks.h"

using namespace quorvel;
using nlohmann::json;

namespace {

// A multi-platform board in the service's shape (keys in the service's order, odds as text),
// grown match by match until the next one would pass the limit.
std::string largest_board() {
  static const char* kSources[] = {"crown", "ps3838", "saba", "liji"};
  std::string body =
      R"({"protocol":1,"type":"board-multi","origin":"collected","ready":true,)"
      R"("board":"6b1f0c7e-2d4a-4c1e-9a57-3f0e8d2b9c11","revision":48213,)"
      R"("computed_at_ms":1765700000000,"server_time_ms":1765700000123,"full":true,"matches":[)";
  const std::string tail = R"(],"removed":[],"sources":["crown","ps3838","saba","liji"]})";
  for (int m = 0;; ++m) {
    std::string match = (m ? "," : "") + std::string(R"({"id":"match-)") + std::to_string(m) +
                        R"(","kickoff_at_ms":)" + std::to_string(1765700000000 + m * 60000) +
                        R"(,"members":[)";
    for (int s = 0; s < 4; ++s) {
      match += std::string(s ? "," : "") + R"({"source":")" + kSources[s] +
               R"(","event_key":"5e0a7c3b9d2f41e8a6c0b7d3e9f1a2c4)" + std::to_string(s) + "\"}";
    }
    match += R"(],"lines":[)";
    for (int l = 0; l < 40; ++l) {
      match += std::string(l ? "," : "") + R"({"source":")" + kSources[l % 4] + R"(","period":")" +
               (l % 8 < 4 ? "FT" : "1H") + R"(","line":)" + std::to_string(l / 8 - 2) +
               R"(,"home":"0.)" + std::to_string(80 + l % 19) + R"(","away":"1.0)" +
               std::to_string(l % 10) + R"(","ok":true,"main":)" + (l % 8 == 0 ? "true" : "false") +
               R"(,"changed_at_ms":1765699990000)" +
               R"(,"event_key":"5e0a7c3b9d2f41e8a6c0b7d3e9f1a2c4)" + std::to_string(l % 4) +
               R"(","home_confirmed_at_ms":1765699995000,"away_confirmed_at_ms":1765699995001})";
    }
    match += "]}";
    if (body.size() + match.size() + tail.size() > kMarketBodyLimit) break;
    body += match;
  }
  return body + tail;
}

// The best of a few runs, in seconds.
double best_seconds(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto started = std::chrono::steady_clock::now();
    run();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  return best;
}

}  // namespace

int main() {
  // The program's heap settings: each reply's buffers are then fresh mappings, as they are there.
  map_large_blocks_apart();
  const std::string body = largest_board();
  const double mb = static_cast<double>(body.size()) / 1e6;
  std::size_t sink = 0;

  const double library_parse = best_seconds([&] {
    const auto value = decode_market_reply(body);
    sink += value.ok() && value.value().is_object();
  });
  const double library_text = best_seconds([&] {
    auto value = decode_market_reply(body);
    value.value()["round_trip_ms"] = 12;
    sink += value.value().dump(-1, ' ', false, json::error_handler_t::replace).size();
  });
  std::string fast;
  // The first call also faults in the reader's buffers; later calls reuse them.
  const auto cold_started = std::chrono::steady_clock::now();
  sink += decode_market_reply_text(body).value().text.size();
  const double first_call =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - cold_started).count();
  const double reply_text = best_seconds([&] {
    auto reply = decode_market_reply_text(body);
    fast = reply_text_with_round_trip(std::move(reply).value(), 12);
    sink += fast.size();
  });
  auto expected = decode_market_reply(body).value();
  expected["round_trip_ms"] = 12;
  const bool same = fast == expected.dump(-1, ' ', false, json::error_handler_t::replace);

  std::printf("native_parse_bytes: %zu bytes\n", body.size());
  std::printf("native_parse_mb_per_s: %.0f MB/s\n", mb / reply_text);
  std::printf("native_parse_ms: %.1f ms\n", reply_text * 1000);
  std::printf("native_parse_first_call_mb_per_s: %.0f MB/s\n", mb / first_call);
  std::printf("native_parse_library_tree_mb_per_s: %.0f MB/s\n", mb / library_parse);
  std::printf("native_parse_library_tree_and_text_mb_per_s: %.0f MB/s\n", mb / library_text);
  std::printf("native_parse_same_text: %s\n", same ? "yes" : "NO");
  return sink == 0;
}
