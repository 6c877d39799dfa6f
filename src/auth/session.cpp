/*
 * Turns account-service JSON into User and Tokens, accepting each record either as a keyed object
 * or as a positional array, and turns tokens back into the page's account view. Any shape or type
 * mismatch answers empty or an error, never a partly filled record.
 */
#include "auth/session.h"

namespace quorvel {
namespace {

constexpr std::size_t token_length = 43;

// An empty array is accepted; a single non-string item rejects the whole list.
std::optional<std::vector<std::string>> string_list(const nlohmann::json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::optional<User> user_from_fields(const nlohmann::json& id, const nlohmann::json& username,
                                     const nlohmann::json& permissions,
                                     const nlohmann::json& sources) {
  if (!id.is_string() || !username.is_string()) return std::nullopt;
  auto permission_list = string_list(permissions);
  auto source_list = string_list(sources);
  if (!permission_list || !source_list) return std::nullopt;
  return User{id.get<std::string>(), username.get<std::string>(), std::move(*permission_list),
              std::move(*source_list)};
}

}  // namespace

std::optional<User> deserialize_user(const nlohmann::json& value) {
  if (value.is_object()) {
    // Checked before indexing, because operator[] on a const json with a missing key is not
    // allowed.
    for (const char* key : {"id", "username", "permissions", "sources"}) {
      if (!value.contains(key)) return std::nullopt;
    }
    return user_from_fields(value["id"], value["username"], value["permissions"], value["sources"]);
  }
  // Positional form: id, username, permissions, sources, in that order.
  if (value.is_array() && value.size() == 4) {
    return user_from_fields(value[0], value[1], value[2], value[3]);
  }
  return std::nullopt;
}

Result<Tokens> decode_tokens(const nlohmann::json& value) {
  const nlohmann::json* user = nullptr;
  const nlohmann::json* access = nullptr;
  const nlohmann::json* refresh = nullptr;
  if (value.is_object()) {
    if (!value.contains("user") || !value.contains("accessToken") ||
        !value.contains("refreshToken")) {
      return errors::account_unreachable;
    }
    user = &value["user"];
    access = &value["accessToken"];
    refresh = &value["refreshToken"];
  } else if (value.is_array() && value.size() == 3) {
    user = &value[0];
    access = &value[1];
    refresh = &value[2];
  } else {
    return errors::account_unreachable;
  }

  auto parsed_user = deserialize_user(*user);
  if (!parsed_user || !access->is_string() || !refresh->is_string()) {
    return errors::account_unreachable;
  }
  Tokens tokens{std::move(*parsed_user), access->get<std::string>(), refresh->get<std::string>()};
  // Example: a 44-byte refresh token is refused even when the user and access token are valid.
  if (tokens.access_token.size() != token_length || tokens.refresh_token.size() != token_length ||
      tokens.user.id.empty()) {
    return errors::account_unreachable;
  }
  return tokens;
}

AuthView build_auth_view(const Tokens& tokens) {
  // Example: user id "u7" gives BASE_URL followed by "|u7"; refresh_tokens compares this value to
  // tell whether the account behind a market connection changed.
  return AuthView{tokens.user, std::string(BASE_URL) + "|" + tokens.user.id};
}

nlohmann::ordered_json serialize_user(const User& user) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = user.id;
  out["username"] = user.username;
  out["permissions"] = user.permissions;
  out["sources"] = user.sources;
  return out;
}

nlohmann::ordered_json serialize_auth_view(const AuthView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["user"] = serialize_user(view.user);
  out["scopeId"] = view.scope_id;
  out["environment"] = "已授权行情服务";
  // The environment text and "recorded" are fixed; only user and scopeId vary, and ordered_json
  // keeps the keys in this order.
  out["recorded"] = false;
  return out;
}

}  // namespace quorvel
