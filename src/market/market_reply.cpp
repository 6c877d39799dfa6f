#include "market/market_reply.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <mutex>
#include <vector>

#include "market/json_depth.h"
#include "market/market_http.h"

namespace quorvel {
namespace {

using nlohmann::json;
namespace dom = simdjson::dom;

constexpr int kMaxNesting = 128;
constexpr std::string_view kRoundTripKey = "round_trip_ms";
// Below this size the shared reader keeps its buffers whatever the replies' sizes.
constexpr std::size_t kKeptReaderBytes = 1 << 20;

struct Member {
  std::string_view key;
  dom::element value;
};

// Writes a validated document the way the JSON library dumps it (compact, keys in byte order,
// a repeated key keeping its last value). Members of open objects share one stack.
class CompactWriter {
 public:
  // Room for what a reply's text may gain over its body, and for the "round_trip_ms" member
  // that reply_text_with_round_trip puts in later.
  explicit CompactWriter(std::size_t expected) { out_.reserve(expected + expected / 16 + 64); }

  MarketReply write_document(dom::element root) {
    MarketReply reply;
    if (root.type() != dom::element_type::OBJECT) {
      write(root);
      reply.text = std::move(out_);
      reply.board_facts = board_reply_facts(json(nullptr));
      return reply;
    }
    reply.is_object = true;
    const auto [first, last] = sorted_members(root.get_object().value_unsafe());
    out_.push_back('{');
    reply.round_trip_at = out_.size();
    bool written = false;
    for (std::size_t i = first; i < last; ++i) {
      const Member member = members_[i];
      if (member.key == kRoundTripKey) {
        const std::size_t start = out_.size();
        write(member.value);
        reply.own_round_trip = out_.substr(start);
        out_.resize(start);
        continue;
      }
      if (member.key < kRoundTripKey) {
        write_member(member, written);
        reply.round_trip_at = out_.size();
        reply.members_before = true;
      } else {
        write_member(member, written);
        reply.members_after = true;
      }
      written = true;
    }
    out_.push_back('}');
    reply.board_facts = facts(first, last);
    members_.resize(first);
    reply.text = std::move(out_);
    return reply;
  }

 private:
  void write(dom::element value) {
    switch (value.type()) {
      case dom::element_type::OBJECT:
        return write_object(value.get_object().value_unsafe());
      case dom::element_type::ARRAY: {
        out_.push_back('[');
        bool written = false;
        const dom::array items = value.get_array().value_unsafe();
        for (dom::element item : items) {
          if (written) out_.push_back(',');
          write(item);
          written = true;
        }
        out_.push_back(']');
        return;
      }
      case dom::element_type::STRING:
        return write_string(value.get_string().value_unsafe());
      case dom::element_type::INT64:
        return write_integer(value.get_int64().value_unsafe());
      case dom::element_type::UINT64:
        return write_integer(value.get_uint64().value_unsafe());
      case dom::element_type::DOUBLE:
        return write_double(value.get_double().value_unsafe());
      case dom::element_type::BOOL:
        out_ += value.get_bool().value_unsafe() ? "true" : "false";
        return;
      case dom::element_type::NULL_VALUE:
        out_ += "null";
        return;
    }
  }

  void write_object(dom::object object) {
    const auto [first, last] = sorted_members(object);
    out_.push_back('{');
    bool written = false;
    // Indices, not iterators: nested objects push onto the same stack.
    for (std::size_t i = first; i < last; ++i) {
      write_member(members_[i], written);
      written = true;
    }
    out_.push_back('}');
    members_.resize(first);
  }

  void write_member(Member member, bool after_another) {
    if (after_another) out_.push_back(',');
    write_string(member.key);
    out_.push_back(':');
    write(member.value);
  }

  // Pushes the object's members, sorted by key with only the last of each repeated key kept;
  // answers their index range on the stack.
  std::pair<std::size_t, std::size_t> sorted_members(dom::object object) {
    const std::size_t first = members_.size();
    bool in_order = true;
    for (const dom::key_value_pair field : object) {
      if (members_.size() > first && !(members_.back().key < field.key)) in_order = false;
      members_.push_back({field.key, field.value});
    }
    if (in_order) return {first, members_.size()};
    const auto begin = members_.begin() + static_cast<std::ptrdiff_t>(first);
    std::stable_sort(begin, members_.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    // Keep the last of each run of equal keys.
    auto kept = begin;
    for (auto it = begin; it != members_.end(); ++it) {
      const auto next = it + 1;
      if (next != members_.end() && next->key == it->key) continue;
      *kept++ = *it;
    }
    members_.erase(kept, members_.end());
    return {first, members_.size()};
  }

  // The same facts as board_reply_facts, from the root object's members.
  json facts(std::size_t first, std::size_t last) const {
    json shallow = json::object();
    for (std::size_t i = first; i < last; ++i) {
      const Member& member = members_[i];
      switch (member.value.type()) {
        case dom::element_type::ARRAY:
          // Only the length counts: an array of that many nulls stands in for it.
          shallow[std::string(member.key)] =
              json(json::array_t(member.value.get_array().value_unsafe().size()));
          break;
        case dom::element_type::OBJECT:
          shallow[std::string(member.key)] = json::object();
          break;
        case dom::element_type::INT64:
          shallow[std::string(member.key)] = member.value.get_int64().value_unsafe();
          break;
        case dom::element_type::UINT64:
          shallow[std::string(member.key)] = member.value.get_uint64().value_unsafe();
          break;
        case dom::element_type::BOOL:
          shallow[std::string(member.key)] = member.value.get_bool().value_unsafe();
          break;
        default:
          shallow[std::string(member.key)] = nullptr;  // text, floats and null never qualify
          break;
      }
    }
    return board_reply_facts(shallow);
  }

  template <class Integer>
  void write_integer(Integer value) {
    std::array<char, 24> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));
  }

  void write_double(double value) {
    if (!std::isfinite(value)) {
      out_ += "null";
      return;
    }
    std::array<char, 64> buffer{};
    const char* end =
        nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  }

  // Escapes the quote, the backslash and control characters; every other byte is copied (the
  // text is valid UTF-8 already).
  void write_string(std::string_view text) {
    out_.push_back('"');
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(text.data() + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(escaped, sizeof escaped);
        }
      }
    }
    out_.append(text.data() + plain, text.size() - plain);
    out_.push_back('"');
  }

  std::string out_;
  std::vector<Member> members_;
};

std::string compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

MarketReply market_reply_of(const json& value) {
  MarketReply reply;
  reply.board_facts = board_reply_facts(value);
  if (!value.is_object()) {
    reply.text = compact(value);
    return reply;
  }
  reply.is_object = true;
  reply.text = "{";
  reply.round_trip_at = 1;
  for (const auto& [key, member] : value.items()) {
    if (key == kRoundTripKey) {
      reply.own_round_trip = compact(member);
      continue;
    }
    if (reply.members_before || reply.members_after) reply.text += ',';
    reply.text += compact(json(key)) + ":" + compact(member);
    if (key < kRoundTripKey) {
      reply.round_trip_at = reply.text.size();
      reply.members_before = true;
    } else {
      reply.members_after = true;
    }
  }
  reply.text += '}';
  return reply;
}

Result<MarketReply> decode_market_reply_text(const std::string& body) {
  // One reader is kept for the process: its buffers, as large as the largest recent reply, are
  // then reused instead of being faulted in afresh for every board poll. A call that finds it
  // busy uses one of its own.
  static std::mutex shared_mutex;
  static dom::parser shared_parser;
  std::unique_lock shared(shared_mutex, std::try_to_lock);
  dom::parser own;
  dom::parser& parser = shared ? shared_parser : own;
  // Its buffers come to several times the text they were sized for and stay resident while kept.
  // Once replies are far smaller (a board read in full, then polled for its changes), the reader
  // starts again at their size.
  if (shared && parser.capacity() > kKeptReaderBytes && body.size() < parser.capacity() / 4)
    parser = dom::parser{};

  // The fast reader refuses text nested deeper than the limit (objects already one level
  // earlier), so whatever it takes is within the limit.
  if (parser.allocate(std::max(body.size(), parser.capacity()), kMaxNesting) == simdjson::SUCCESS) {
    // Read in place when the body's buffer has the reader's padding past the text; else the
    // reader copies it.
    const auto parsed = parser.parse(body);
    if (!parsed.error()) return CompactWriter(body.size()).write_document(parsed.value_unsafe());
  }

  // Refused by the fast reader: the JSON library decides.
  auto value = decode_market_reply(body);
  if (!value) return std::move(value).error();
  return market_reply_of(value.value());
}

namespace {

// A "round_trip_ms" member of the given value text, as it goes in at the reply's place for it.
std::string round_trip_member(const MarketReply& reply, std::string_view value) {
  std::string member = reply.members_before ? "," : "";
  member += "\"round_trip_ms\":";
  member += value;
  // Members are written with a comma before each but the first: text after the place starts
  // with one only when a member precedes it.
  if (!reply.members_before && reply.members_after) member += ',';
  return member;
}

// The reply's text with a "round_trip_ms" member of the given value text in its place.
std::string with_round_trip_member(const MarketReply& reply, std::string_view value) {
  const std::string member = round_trip_member(reply, value);
  std::string text;
  text.reserve(reply.text.size() + member.size());
  text.append(reply.text, 0, reply.round_trip_at);
  text += member;
  text.append(reply.text, reply.round_trip_at);
  return text;
}

}  // namespace

std::string reply_text_with_round_trip(MarketReply reply, std::uint64_t ms) {
  std::string text = std::move(reply.text);
  if (reply.is_object)
    text.insert(reply.round_trip_at, round_trip_member(reply, std::to_string(ms)));
  return text;
}

std::string reply_text(const MarketReply& reply) {
  if (!reply.own_round_trip) return reply.text;
  return with_round_trip_member(reply, *reply.own_round_trip);
}

}  // namespace quorvel
