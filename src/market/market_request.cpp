/*
 * Turns a page operation name and its JSON input into one service request, then runs it and adds
 * the round trip to the reply. build_market_request picks a builder by the exact operation name.
 * Directory, board and snapshot inputs are checked first, with the first failed check returning
 * its error, and only then is the path put together. run_market_request_text times the injected
 * http call with the steady clock and writes the whole milliseconds into the reply text.
 * run_market_request adapts an http that returns a tree to that same path and parses the text
 * back.
 */
#include "market/market_request.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "market/channel_rules.h"
#include "util/whole_milliseconds.h"

namespace quorvel {
namespace {

using nlohmann::json;

// Longest view text accepted, in bytes.
constexpr std::size_t kViewLimit = 100;

// Only characters that need no escaping in a query, so an accepted view goes into the path
// unchanged.
bool is_view_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == ':' || c == ',';
}

// The input's text under `key`: only a JSON string counts; missing, other types and "" give "".
std::string text_of(const json& input, const char* key) {
  if (!input.is_object()) return {};
  const auto found = input.find(key);
  return found != input.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// True for a key of any type, null included, unlike text_of, which treats a non-string as absent.
bool has_key(const json& input, const char* key) {
  return input.is_object() && input.contains(key);
}

// Every input is optional. An empty view passes, since all_of over nothing is true. Example: after
// "" and view "a,b" give "/v1/events?limit=100&after=&view=a,b".
Result<MarketHttpRequest> directory(const json& input) {
  const std::string after = text_of(input, "after");
  const std::string view = text_of(input, "view");
  const std::string since = text_of(input, "since");
  if (view.size() > kViewLimit || !std::all_of(view.begin(), view.end(), is_view_char)) {
    return errors::directory_view_invalid;
  }
  if (!after.empty() && !is_hex64(after)) return errors::directory_cursor_invalid;
  // The since cursor fails with the same error as a bad after.
  if (!since.empty() && !is_decimal_u64(since)) return errors::directory_cursor_invalid;
  std::string path = "/v1/events?limit=100&after=" + after + "&view=" + view;
  if (!since.empty()) path += "&since=" + since;
  return MarketHttpRequest{std::move(path)};
}

// "board" and "board_multi": a version pair (since, board) or neither; "diff" only for the
// multi-platform board with a version, and only as the integer 1.
Result<MarketHttpRequest> board(const json& input, bool multi) {
  const std::string since = text_of(input, "since");
  const std::string board = text_of(input, "board");
  // Parsed as since.empty() ? X : (A || B). With no since, board must be empty too. With a since,
  // it must be decimal and board a UUID, for example since "7" with board "" is refused.
  if (since.empty() ? !board.empty() : !is_decimal_u64(since) || !is_uuid(board)) {
    return errors::board_version_invalid;
  }
  // A diff key that is present but null, true, 1.0 or 2 is refused, and so is any diff on the
  // single board or without a version.
  const bool diff = has_key(input, "diff");
  if (diff) {
    const json& value = input.at("diff");
    const bool integer_one =
        (value.is_number_unsigned() || value.is_number_integer()) && value.get<std::int64_t>() == 1;
    if (!integer_one || !multi || since.empty()) return errors::board_delta_invalid;
  }
  // Query order is since and board, then diff, then singles. The separator before singles depends
  // on whether since already opened the query. Example: multi with since "5", board u and diff
  // gives "/v1/board-multi?since=5&board=u&diff=1&singles=1"; multi with neither gives
  // "/v1/board-multi?singles=1".
  std::string path = multi ? "/v1/board-multi" : "/v1/board";
  if (!since.empty()) path += "?since=" + since + "&board=" + board;
  if (multi) {
    if (diff) path += "&diff=1";
    path += since.empty() ? "?singles=1" : "&singles=1";
  }
  return MarketHttpRequest{std::move(path)};
}

Result<MarketHttpRequest> snapshot(const json& input) {
  const std::string event_id = text_of(input, "event_id");
  // Defaults to "event" when kind is missing or not a string.
  std::string kind = "event";
  if (input.is_object()) {
    const auto found = input.find("kind");
    if (found != input.end() && found->is_string()) kind = found->get<std::string>();
  }
  std::string path;
  if (kind == "event" && is_hex64(event_id)) {
    path = "/v1/events/" + event_id + "/snapshot";
  } else if (kind == "match" && is_uuid(event_id)) {
    path = "/v1/matches/" + event_id + "/snapshot";
  } else {
    return errors::snapshot_input_invalid;
  }
  // The generation is checked only for being a string of exactly 36 bytes; it goes into the
  // request's third member, with the second left empty.
  const auto generation = input.find("generation");
  if (generation == input.end() || !generation->is_string() ||
      generation->get_ref<const std::string&>().size() != 36) {
    return errors::snapshot_input_invalid;
  }
  return MarketHttpRequest{std::move(path), std::nullopt, generation->get<std::string>()};
}

}  // namespace

bool is_decimal_u64(std::string_view text) {
  // At most 19 digits, so every accepted value fits in 64 bits. "", "007" and "12a" are refused;
  // "0" is accepted.
  if (text.empty() || text.size() > 19) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  return text == "0" || text.front() != '0';
}

Result<MarketHttpRequest> build_market_request(std::string_view operation, const json& input) {
  if (operation == "directory") return directory(input);
  if (operation == "selection") {
    // A null input gives a request with no second member; any other input, of any type, is passed
    // on as it is.
    if (input.is_null()) return MarketHttpRequest{"/v1/subscriptions"};
    return MarketHttpRequest{"/v1/subscriptions", input};
  }
  if (operation == "health") return MarketHttpRequest{"/v1/sources/status"};
  if (operation == "board") return board(input, false);
  if (operation == "board_multi") return board(input, true);
  if (operation == "leads") return MarketHttpRequest{"/v1/leads"};
  if (operation == "snapshot") return snapshot(input);
  return errors::market_operation_unknown;
}

Result<std::string> run_market_request_text(std::string_view operation, const json& input,
                                            const MarketHttpReply& http) {
  auto request = build_market_request(operation, input);
  if (!request) return std::move(request).error();
  // The clock starts after the checks, so only the http call is timed. A failed call returns its
  // error with no round trip added.
  const auto start = std::chrono::steady_clock::now();
  auto reply = http(request.value());
  if (!reply) return std::move(reply).error();
  return reply_text_with_round_trip(std::move(reply).value(),
                                    whole_milliseconds(std::chrono::steady_clock::now() - start));
}

Result<json> run_market_request(std::string_view operation, const json& input,
                                const MarketHttp& http) {
  // The tree reply is turned into a MarketReply with market_reply_of, so both entry points produce
  // the same text and key order before it is parsed back.
  auto text = run_market_request_text(operation, input,
                                      [&](const MarketHttpRequest& request) -> Result<MarketReply> {
                                        auto value = http(request);
                                        if (!value) return std::move(value).error();
                                        return market_reply_of(value.value());
                                      });
  if (!text) return std::move(text).error();
  return json::parse(text.value());
}

}  // namespace quorvel
