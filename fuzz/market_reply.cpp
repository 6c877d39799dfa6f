// A market reply body through the executor's decoding: the nesting guard, the JSON parse, the
// facts a board reply writes to the log, and the reply handed to the page with its round trip.
// Whatever passes the guard is written out again (log line, reply to the page): a value nested
// too deep for that would overflow the stack.
#include <cstdint>
#include <string_view>

#include "main/command_reply.h"
#include "market/diagnostics.h"
#include "market/market_http.h"
#include "market/market_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  using nlohmann::json;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  auto value = decode_market_reply(body);
  if (!value) return 0;
  render_diagnostics_line(0, "board_http", board_reply_facts(value.value()));

  const auto http = [&](const MarketHttpRequest&) -> Result<json> { return value.value(); };
  for (const char* operation : {"board", "directory"}) {
    auto reply = run_market_request(operation, json::object(), http);
    if (reply) CommandReply::value(reply.value());
  }
  return 0;
}
