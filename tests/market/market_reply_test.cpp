// The reply text the page receives: the fast decoder must write exactly what the JSON library
// writes for the same body, refuse exactly what it refuses, and place "round_trip_ms" where the
// library's sorted object would have it.
#include "market/market_reply.h"

#include <gtest/gtest.h>

#include <random>

#include "market/market_http.h"

namespace quorvel {
namespace {

using nlohmann::json;

std::string nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

std::string nested_objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(levels, '}');
}

// What the page received before: the JSON library's value, "round_trip_ms" set on an object,
// written compactly.
std::optional<std::string> library_text(std::string_view body, std::optional<std::uint64_t> ms) {
  auto value = decode_market_reply(body);
  if (!value) return std::nullopt;
  if (ms && value.value().is_object()) value.value()["round_trip_ms"] = *ms;
  return value.value().dump(-1, ' ', false, json::error_handler_t::replace);
}

void expect_same_as_library(std::string_view body) {
  SCOPED_TRACE(std::string(body.substr(0, 200)));
  // Read in place (room past the text, as a received body has) and copied (no room).
  std::string roomy(body);
  roomy.reserve(body.size() + 64);
  const auto in_place = decode_market_reply_text(roomy);
  const auto reply = decode_market_reply_text(std::string(body));
  ASSERT_EQ(in_place.ok(), reply.ok());
  if (reply.ok()) {
    EXPECT_EQ(in_place.value().text, reply.value().text);
  }
  const auto expected = library_text(body, std::nullopt);
  ASSERT_EQ(reply.ok(), expected.has_value());
  if (!reply.ok()) {
    EXPECT_EQ(reply.error().code, "protocol");
    EXPECT_EQ(reply.error().message, "行情服务返回格式无效。");
    return;
  }
  EXPECT_EQ(reply_text(reply.value()), *expected);
  EXPECT_EQ(reply_text_with_round_trip(reply.value(), 1234), *library_text(body, 1234));
  EXPECT_EQ(reply.value().board_facts, board_reply_facts(decode_market_reply(body).value()));
}

TEST(MarketReplyText, WritesWhatTheJsonLibraryWrites) {
  const std::vector<std::string> bodies = {
      // objects: key order, repeated keys (the last wins), nesting
      R"({})",
      R"({"b":1,"a":2,"c":{"z":[],"y":{}}})",
      R"({"a":1,"a":2,"b":[{"k":1,"k":{"x":1},"j":0}],"a":3})",
      R"({"é":1,"z":2,"Z":3,"":4,"a\u0000b":5,"a":6})",
      R"({"\u0041":1,"A":2,"@":3})",
      " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : null } \n",
      // "round_trip_ms": first, last, alone, among others, repeated, already present
      R"({"a":1})",
      R"({"z":1})",
      R"({"round_trip_ms":5})",
      R"({"revision":2,"round_trip_ms":"x","server":1})",
      R"({"round_trip_ms":1,"round_trip_ms":[2]})",
      R"({"round_trip_msa":1,"round_trip_m":2})",
      // scalars and arrays at the top
      "true",
      "null",
      R"("text")",
      "[1,\"a\",{\"b\":false}]",
      "-12",
      // numbers
      "[0,-0,-0.0,0.0,1.0,0.1,1e5,1E-7,1.5e300,2.5e-300,1e-400,123.456e3,-1.25]",
      "[9223372036854775807,9223372036854775808,18446744073709551615,-9223372036854775808]",
      "[18446744073709551616,-9223372036854775809,123456789012345678901234567890]",
      "[0.30000000000000004,5e-324,1.7976931348623157e308,4.35,0.93,1.02]",
      // strings
      R"(["\"\\\/\b\f\n\r\t","\u0000\u001f\u007f","\u00e9\u4e2d","\ud83d\ude00","盘口 ü"])",
      "[\"\x7f\"]",
      // a byte order mark, taken by the JSON library only
      "\xEF\xBB\xBF{\"a\":1}",
      // nesting at the limit and past it; brackets inside strings do not count
      nested(128),
      nested(129),
      "{\"a\":" + nested(127) + "}",
      "{\"a\":" + nested(128) + "}",
      nested_objects(127),
      nested_objects(128),
      nested_objects(129),
      "[\"" + std::string(200, '[') + "\"]",
      // refused
      "",
      " ",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "[1] [2]",
      "01",
      "1e400",
      "[-]",
      "[.5]",
      "NaN",
      "\"a\x01\"",
      "\"\xff\"",
      "\"\xc3\"",
      R"("\ud800")",
      R"("\udc00")",
      R"("\x")",
      "{\"a\":1",
      "'a'",
      "[tru]",
  };
  for (const auto& body : bodies) expect_same_as_library(body);
}

TEST(MarketReplyText, BoardFactsFollowTheLastOfRepeatedKeys) {
  const auto reply = decode_market_reply_text(
      R"({"full":1,"full":true,"revision":-1,"revision":7,"matches":{},"matches":[1,2,3],)"
      R"("removed":[],"server_time_ms":1.5,"computed_at_ms":18446744073709551615})");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.value().board_facts, (json{{"full", true},
                                             {"revision", 7},
                                             {"match_count", 3},
                                             {"removed_count", 0},
                                             {"server_time_ms", nullptr},
                                             {"computed_at_ms", 18446744073709551615ULL}}));
}

// Random documents with shuffled and repeated keys, odd numbers, escapes and whitespace.
class RandomDocument {
 public:
  explicit RandomDocument(unsigned seed) : random_(seed) {}

  std::string make() {
    std::string out;
    value(out, 0);
    return out;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void space(std::string& out) {
    static const char* kSpaces[] = {"", "", "", " ", "\n", "\t ", "\r\n"};
    out += kSpaces[pick(7)];
  }

  void text(std::string& out) {
    static const char* kPieces[] = {
        "a",    "b",   "round_trip_ms", "matches",        "é", "中", "\\u00e9", "\\n",
        "\\\"", "\\/", "\\u001f",       "\\ud83d\\ude00", "Z", ""};
    out += '"';
    for (int i = pick(3); i >= 0; --i) out += kPieces[pick(14)];
    out += '"';
  }

  void number(std::string& out) {
    static const char* kNumbers[] = {"0",
                                     "-0",
                                     "7",
                                     "-42",
                                     "0.5",
                                     "1e3",
                                     "1E-3",
                                     "-0.0",
                                     "0.93",
                                     "1.02e0",
                                     "12.5e+2",
                                     "99999999999999999999",
                                     "9223372036854775808",
                                     "3.14159"};
    out += kNumbers[pick(14)];
  }

  void value(std::string& out, int depth) {
    const int kind = depth > 4 ? pick(4) : pick(6);
    space(out);
    switch (kind) {
      case 0:
        number(out);
        break;
      case 1:
        text(out);
        break;
      case 2:
        out += pick(2) ? "true" : "null";
        break;
      case 3:
        out += "false";
        break;
      case 4: {
        out += '[';
        for (int i = 0, n = pick(4); i < n; ++i) {
          if (i) out += ',';
          value(out, depth + 1);
        }
        out += ']';
        break;
      }
      default: {
        out += '{';
        for (int i = 0, n = pick(5); i < n; ++i) {
          if (i) out += ',';
          space(out);
          text(out);
          space(out);
          out += ':';
          value(out, depth + 1);
        }
        out += '}';
      }
    }
    space(out);
  }

  std::mt19937 random_;
};

// A large reply, a small one (after which the shared reader starts again at its size) and the
// large one again: each is read right.
TEST(MarketReplyText, ReadsLargeAndSmallRepliesInTurn) {
  std::string large = "{\"matches\":[";
  for (int i = 0; large.size() < (3u << 19); ++i) {
    if (i > 0) large += ',';
    large += R"({"id":")" + std::to_string(i) + R"(","lines":[{"home":0.95,"away":0.91}]})";
  }
  large += "]}";
  const std::string small = R"({"full":false,"matches":[]})";
  const std::string large_text = *library_text(large, std::nullopt);
  const std::string* const turns[] = {&large, &small, &large};
  for (const std::string* body : turns) {
    const auto reply = decode_market_reply_text(*body);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply_text(reply.value()), body == &small ? small : large_text);
  }
}

// "round_trip_ms" goes into the decoded text's own buffer: a reply of megabytes is not copied
// for it.
TEST(MarketReplyText, RoundTripGoesIntoTheDecodedTextItself) {
  std::string body = R"({"a":[)";
  for (int i = 0; body.size() < (1u << 20); ++i) {
    body += (i > 0 ? ",\"" : "\"") + std::string(40, 'x') + "\"";
  }
  body += R"(],"z":1})";
  auto reply = decode_market_reply_text(body);
  ASSERT_TRUE(reply.ok());
  const char* const buffer = reply.value().text.data();
  const std::string text = reply_text_with_round_trip(std::move(reply).value(), 7);
  EXPECT_EQ(text.data(), buffer);
  EXPECT_EQ(text, *library_text(body, 7));
}

TEST(MarketReplyText, RandomDocumentsMatchTheJsonLibrary) {
  RandomDocument documents(20261214);
  for (int i = 0; i < 3000; ++i) {
    const std::string body = documents.make();
    expect_same_as_library(body);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace quorvel
