// The records the account service exchanges with the client (User, Tokens), the signed-in Session
// kept in memory, and AuthView, the account view the page receives.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "main/result.h"
#include "network/base_url.h"

namespace quorvel {

struct User {
  std::string id;
  std::string username;
  std::vector<std::string> permissions;
  std::vector<std::string> sources;

  bool operator==(const User&) const = default;
};

struct Tokens {
  User user;
  std::string access_token;   // "accessToken", 43 bytes
  std::string refresh_token;  // "refreshToken", 43 bytes

  bool operator==(const Tokens&) const = default;
};

struct Session {
  Tokens tokens;
  std::chrono::steady_clock::time_point obtained_at;  // when these tokens were received
  bool remembered = false;  // the refresh token is the vault's "active" value
};

struct AuthView {
  User user;
  std::string scope_id;  // "scopeId": the service origin, "|", the user id
};

// Reads a user record: an object with "id", "username", "permissions", "sources" (other keys
// ignored), or an array of exactly those four values. Empty when the value does not fit.
std::optional<User> deserialize_user(const nlohmann::json& value);

// Reads a login or refresh reply: {"user", "accessToken", "refreshToken"} or the same three as an
// array. Accepted only with two 43-byte tokens and a non-empty user id; else `network`.
Result<Tokens> decode_tokens(const nlohmann::json& value);

AuthView build_auth_view(const Tokens& tokens);

// {"user": {"id", "username", "permissions", "sources"}, "scopeId", "environment", "recorded"}.
nlohmann::ordered_json serialize_auth_view(const AuthView& view);

nlohmann::ordered_json serialize_user(const User& user);

}  // namespace quorvel
