// CommandReply: how one command call is answered. Exactly one of three forms reaches the page:
// a JSON value (success), the CommandError object, or one JSON string (argument errors and the
// alert commands). The body is kept as compact JSON text so that ordered and unordered JSON
// documents travel the same way.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "main/command_error.h"

namespace quorvel {

struct CommandReply {
  bool ok = true;         // true: the page's call resolves; false: it is rejected
  std::string json_text;  // the value, {"code","message"} or "text", as compact JSON

  static CommandReply value(const nlohmann::json& value) { return {true, dump(value)}; }
  static CommandReply value(const nlohmann::ordered_json& value) { return {true, dump(value)}; }
  // A value already written as compact JSON text (valid UTF-8).
  static CommandReply compact_text(std::string text) { return {true, std::move(text)}; }
  static CommandReply null() { return {true, "null"}; }
  static CommandReply error(CommandError error) {
    return {false, dump(serialize_command_error(std::move(error)))};
  }
  static CommandReply text(const std::string& text) { return {false, dump(nlohmann::json(text))}; }

 private:
  // Strict UTF-8 would throw on a bad byte sequence; replace it instead so a reply is always sent.
  template <class J>
  static std::string dump(const J& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
};

// Answers one call. Called exactly once, from any thread.
using ReplyChannel = std::function<void(CommandReply)>;

}  // namespace quorvel
