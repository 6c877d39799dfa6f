// A market reply decoded once and kept as the compact JSON text the page receives: members of
// every object in byte order of their keys (a repeated key keeps its last value), no whitespace,
// numbers and strings written as the JSON library writes them. A reply of many megabytes is
// validated and written out without building a tree of it; text the fast reader does not take
// (a number beyond 64 bits, a byte order mark) goes through the JSON library instead, so either
// way the text is exactly what the JSON library would write for the decoded value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "main/result.h"

namespace quorvel {

struct MarketReply {
  // The value as compact JSON; for an object, without its "round_trip_ms" member.
  std::string text;
  bool is_object = false;
  // Where "round_trip_ms" belongs in `text` (an object only): right after the member before it,
  // or right after "{" when it comes first.
  std::size_t round_trip_at = 0;
  bool members_before = false;  // a member precedes "round_trip_ms"
  bool members_after = false;   // a member follows it
  // The reply's own "round_trip_ms" value as compact JSON, when it has one.
  std::optional<std::string> own_round_trip;
  // The reply's facts for the "board_http" line (see board_reply_facts).
  nlohmann::json board_facts;
};

// The body as one JSON value, or `protocol` "行情服务返回格式无效。": the same replies are refused
// as by decode_market_reply (nesting deeper than 128 levels included). Pure: text in, result out.
// A body with 64 bytes of room in its buffer past its end is read in place; another is copied.
Result<MarketReply> decode_market_reply_text(const std::string& body);

// The same reply from a value already decoded.
MarketReply market_reply_of(const nlohmann::json& value);

// The reply's text as decoded (its own "round_trip_ms" included).
std::string reply_text(const MarketReply& reply);

// The reply's text; an object gets "round_trip_ms" set to `ms` in its place among the keys.
// Made from the reply's own text, so pass the reply on with std::move: the member is put in
// place, within the room the decoder left past the text, instead of into a copy (replies run
// to 20 MiB).
std::string reply_text_with_round_trip(MarketReply reply, std::uint64_t ms);

}  // namespace quorvel
