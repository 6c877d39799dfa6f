// ArgumentReader: reads a command's arguments from the page's JSON object, one key at a time, in
// the order the command asks for them. The first argument that is missing or of the wrong type is
// remembered; every later read is skipped and answers nothing, so only that one is named:
//
//   ArgumentReader args("market_ack", json);
//   auto context = args.text("context");
//   auto sequence = args.u64("sequence");
//   if (args.failed()) return reply(CommandReply::text(args.failure()));
//
// Reasons follow a strict JSON reader: "invalid type: {found}, expected {what}",
// "invalid value: {found}, expected {what}", "unknown variant `{}`, expected {}", and for a
// Channel record "missing field `{}`" and "invalid length {}, expected {}".
//
// Numbers: the page's JSON has already been parsed, so a number written with a fraction or an
// exponent ("1.0", "1e3") arrives as a floating-point value and is refused for every integer
// argument ("invalid type: floating point `1000.0`, expected u64"); the found value is described
// by its parsed value, not by how it was written. Duplicate keys cannot be seen after parsing (the
// last one wins), so "duplicate field" never occurs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "market/channel.h"
#include "notification_sound/sound_style.h"

namespace quorvel {

class ArgumentReader {
 public:
  // `args` must outlive the reader. An arguments value that is not an object has no keys.
  ArgumentReader(std::string_view command, const nlohmann::json& args);

  // Required arguments: present and of the type (null is a wrong type).
  std::optional<std::string> text(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  std::optional<std::uint64_t> u64(std::string_view key);
  std::optional<ChannelList> channels(std::string_view key);
  // Any JSON value, null included; only a missing key fails.
  std::optional<nlohmann::json> value(std::string_view key);

  // Optional arguments: a missing key or null is "not given" (the outer optional is set, the
  // inner one empty). A failed read leaves the outer optional empty.
  std::optional<std::optional<std::string>> optional_text(std::string_view key);
  std::optional<std::optional<bool>> optional_boolean(std::string_view key);
  std::optional<std::optional<SoundStyle>> optional_sound_style(std::string_view key);
  std::optional<std::optional<std::uint8_t>> optional_volume(std::string_view key);

  bool failed() const { return failure_.has_value(); }
  // "invalid args `{key}` for command `{command}`: {reason}" for the first failed read.
  const std::string& failure() const { return *failure_; }

 private:
  // Runs `read` (value, reason) on the key's value; records the first failure.
  template <class Read>
  auto read_required(std::string_view key, Read read);
  template <class Read>
  auto read_optional(std::string_view key, Read read);
  const nlohmann::json* find(std::string_view key) const;
  void fail(std::string_view key, const std::string& reason);

  std::string_view command_;
  const nlohmann::json& args_;
  std::optional<std::string> failure_;
};

// How a strict JSON reader names a value it did not expect: null, boolean `true`, integer `-1`,
// floating point `1.5`, string "7", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace quorvel
