/*
 * Turns a command's parsed JSON arguments into typed values, or into one error sentence for the
 * first missing or bad key. Each function in the anonymous namespace checks one JSON kind and
 * writes a reason when it refuses. `read_required` and `read_optional` look the key up through
 * `find`, call one of those functions, and pass any reason to `fail`, which adds the key and
 * command names. Once `failure_` is set, both templates return an empty result without touching
 * the arguments, so the first reason is never overwritten. `describe_json_value` supplies the
 * wording for the found value in every type and value reason.
 */
#include "main/argument_reader.h"

#include <cstdint>
#include <limits>
#include <string>

namespace quorvel {
namespace {

using nlohmann::json;

// "invalid type" means the JSON kind itself is wrong, for example a string where a number is
// expected.
std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

// Used when the kind is right but the value is out of range, for example integer `-1` or `300` for
// a u8.
std::string invalid_value(const json& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

// Each read_* takes the value found under a key and answers it converted, or nothing with the
// reason in `reason`.

std::optional<std::string> read_text(const json& v, std::string& reason) {
  if (v.is_string()) return v.get<std::string>();
  reason = invalid_type(v, "a string");
  return std::nullopt;
}

std::optional<bool> read_boolean(const json& v, std::string& reason) {
  if (v.is_boolean()) return v.get<bool>();
  reason = invalid_type(v, "a boolean");
  return std::nullopt;
}

// A whole number from 0 to `max`, written without fraction or exponent (those parse as floats).
std::optional<std::uint64_t> read_unsigned(const json& v, std::uint64_t max,
                                           std::string_view expected, std::string& reason) {
  // nlohmann's parser stores non-negative integers as unsigned, so this branch handles text input.
  // The next branch accepts a non-negative value held as signed, as happens when the JSON was
  // built in code.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= max) return v.get<std::uint64_t>();
  if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() >= 0 &&
      static_cast<std::uint64_t>(v.get<std::int64_t>()) <= max) {
    return static_cast<std::uint64_t>(v.get<std::int64_t>());
  }
  // `is_number_integer` is also true for unsigned values, so an integer outside the range gets
  // "invalid value". Example: 300 read as u8 gives "invalid value: integer `300`, expected u8",
  // while 1.5 gives "invalid type: floating point `1.5`, expected u8".
  reason = v.is_number_integer() ? invalid_value(v, expected) : invalid_type(v, expected);
  return std::nullopt;
}

std::optional<std::uint64_t> read_u64(const json& v, std::string& reason) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64", reason);
}

// The narrowing cast keeps every bit because `read_unsigned` has already capped the value at 255.
std::optional<std::uint8_t> read_volume(const json& v, std::string& reason) {
  auto n = read_unsigned(v, 255, "u8", reason);
  if (!n) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

std::optional<SoundStyle> read_sound_style(const json& v, std::string& reason) {
  if (!v.is_string()) {
    reason = invalid_type(v, "a string");
    return std::nullopt;
  }
  const auto& name = v.get_ref<const std::string&>();
  // Matching is exact and case-sensitive, so "Double" gives the unknown-variant reason.
  if (name == "double") return SoundStyle::double_chime;
  if (name == "strong") return SoundStyle::strong;
  reason = "unknown variant `" + name + "`, expected `double` or `strong`";
  return std::nullopt;
}

// A Channel is {"channel", "generation"} (other members ignored) or ["channel", "generation"].
std::optional<Channel> read_channel(const json& v, std::string& reason) {
  if (v.is_object()) {
    // Members are met in key order ("channel" before "generation"); missing ones are named after.
    auto channel = v.find("channel");
    auto generation = v.find("generation");
    // Types are checked before presence. `{"channel": 5}` therefore reports "invalid type: integer
    // `5`" and not a missing `generation`.
    for (auto member : {channel, generation}) {
      if (member != v.end() && !member->is_string()) {
        reason = invalid_type(*member, "a string");
        return std::nullopt;
      }
    }
    // `generation` is reported missing only when `channel` is present, so `{}` names `channel`.
    if (channel == v.end()) reason = "missing field `channel`";
    if (channel != v.end() && generation == v.end()) reason = "missing field `generation`";
    // This relies on `reason` being empty on entry. That holds because callers pass a fresh
    // string, and `read_channels` stops at the first failure.
    if (!reason.empty()) return std::nullopt;
    return Channel{channel->get<std::string>(), generation->get<std::string>()};
  }
  if (v.is_array()) {
    // Up to two elements are type-checked before the length. So `["a", 1, 2]` reports the type of
    // the 1, and `["a","b","c"]` reports "invalid length 3".
    for (std::size_t i = 0; i < v.size() && i < 2; ++i) {
      if (!v[i].is_string()) {
        reason = invalid_type(v[i], "a string");
        return std::nullopt;
      }
    }
    if (v.size() != 2) {
      reason = "invalid length " + std::to_string(v.size()) +
               ", expected struct Channel with 2 elements";
      return std::nullopt;
    }
    return Channel{v[0].get<std::string>(), v[1].get<std::string>()};
  }
  reason = invalid_type(v, "struct Channel");
  return std::nullopt;
}

std::optional<ChannelList> read_channels(const json& v, std::string& reason) {
  if (!v.is_array()) {
    reason = invalid_type(v, "a sequence");
    return std::nullopt;
  }
  ChannelList list;
  list.reserve(v.size());
  for (const auto& element : v) {
    // The first bad element fails the whole list. Its reason passes through unchanged and carries
    // no element index.
    auto channel = read_channel(element, reason);
    if (!channel) return std::nullopt;
    list.push_back(std::move(*channel));
  }
  return list;
}

// Never fails, so `value()` can fail only on a missing key. Null and any other value are returned
// as a copy.
std::optional<json> read_any(const json& v, std::string&) {
  return v;
}

}  // namespace

std::string describe_json_value(const json& value) {
  // Strings are quoted and escaped as JSON, non-ASCII written as it is.
  auto dump = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); };
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + dump(value) + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + dump(value) + "`";
    case json::value_t::number_float:
      return "floating point `" + dump(value) + "`";
    case json::value_t::string:
      return "string " + dump(value);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    // Reached only for nlohmann's remaining value types, binary and discarded.
    default:
      return "byte array";
  }
}

// Only a view of `command` and a reference to `args` are kept, so both must outlive the reader.
ArgumentReader::ArgumentReader(std::string_view command, const json& args)
    : command_(command), args_(args) {}

const json* ArgumentReader::find(std::string_view key) const {
  // For a non-object value such as an array or null, every lookup misses. Each required read then
  // reports its key as missing, and each optional read answers "not given".
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

void ArgumentReader::fail(std::string_view key, const std::string& reason) {
  // Overwrites unconditionally. The first failure is kept only because both templates return early
  // once `failed()` is true.
  failure_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: " + reason;
}

// `Value` is the optional type that `read` returns, so `Value{}` is the empty answer.
template <class Read>
auto ArgumentReader::read_required(std::string_view key, Read read) {
  using Value = decltype(read(std::declval<const json&>(), std::declval<std::string&>()));
  if (failed()) return Value{};
  const json* found = find(key);
  if (found == nullptr) {
    // Example: a missing "sequence" for "market_ack" gives "invalid args `sequence` for command
    // `market_ack`: command market_ack missing required key sequence".
    fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return Value{};
  }
  std::string reason;
  Value value = read(*found, reason);
  if (!value) fail(key, reason);
  return value;
}

template <class Read>
auto ArgumentReader::read_optional(std::string_view key, Read read) {
  using Value = decltype(read(std::declval<const json&>(), std::declval<std::string&>()));
  using Given = std::optional<Value>;  // outer: read went well; inner: the value, if given
  if (failed()) return Given{};
  const json* found = find(key);
  // Unlike a required read, null counts as absent here. The answer is the outer optional set with
  // the inner one empty, so the caller sees success.
  if (found == nullptr || found->is_null()) return Given{Value{}};
  std::string reason;
  Value value = read(*found, reason);
  if (!value) {
    fail(key, reason);
    // The outer optional is left empty so the caller can tell a failed read from a value that was
    // not given.
    return Given{};
  }
  return Given{std::move(value)};
}

std::optional<std::string> ArgumentReader::text(std::string_view key) {
  return read_required(key, read_text);
}
std::optional<bool> ArgumentReader::boolean(std::string_view key) {
  return read_required(key, read_boolean);
}
std::optional<std::uint64_t> ArgumentReader::u64(std::string_view key) {
  return read_required(key, read_u64);
}
std::optional<ChannelList> ArgumentReader::channels(std::string_view key) {
  return read_required(key, read_channels);
}
// A present null passes because `read_any` accepts anything.
std::optional<json> ArgumentReader::value(std::string_view key) {
  return read_required(key, read_any);
}
std::optional<std::optional<std::string>> ArgumentReader::optional_text(std::string_view key) {
  return read_optional(key, read_text);
}
std::optional<std::optional<bool>> ArgumentReader::optional_boolean(std::string_view key) {
  return read_optional(key, read_boolean);
}
std::optional<std::optional<SoundStyle>> ArgumentReader::optional_sound_style(
    std::string_view key) {
  return read_optional(key, read_sound_style);
}
std::optional<std::optional<std::uint8_t>> ArgumentReader::optional_volume(std::string_view key) {
  return read_optional(key, read_volume);
}

}  // namespace quorvel
