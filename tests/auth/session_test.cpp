/*
 * Covers how sign-in replies are decoded and turned into the account view. decode_tokens accepts a
 * user given as an object or as a positional array, with exactly two tokens of 43 characters.
 * Every other shape it maps to account_unreachable. build_auth_view scopes the view by BASE_URL
 * and user id, and serialize_auth_view fixes the field order.
 */
#include "auth/session.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;

// 43 is the only accepted token length; t42 and t44 in the refusal test show it is exact.
const std::string t43(43, 't');

json user_object() {
  return {
      {"id", "42"}, {"username", "alice"}, {"permissions", {"markets"}}, {"sources", {"crown"}}};
}

// Unknown keys are ignored at the top level and inside the user. The reply may also be the array
// [user, access, refresh]. The user may be the array [id, username, permissions, sources].
TEST(DecodeTokens, AcceptsObjectsAndArraysWithTwo43ByteTokens) {
  json extra = user_object();
  extra["nickname"] = "ignored";
  const json accepted[] = {
      {{"user", user_object()}, {"accessToken", t43}, {"refreshToken", t43}, {"x", 1}},
      {{"user", extra}, {"accessToken", t43}, {"refreshToken", t43}},
      json::array({user_object(), t43, t43}),
      {{"user", json::array({"42", "alice", {"markets"}, {"crown"}})},
       {"accessToken", t43},
       {"refreshToken", t43}},
  };
  for (const auto& reply : accepted) {
    auto tokens = decode_tokens(reply);
    ASSERT_TRUE(tokens) << reply;
    EXPECT_EQ(tokens.value().user, (User{"42", "alice", {"markets"}, {"crown"}}));
  }
}

// Refused shapes include off-by-one token lengths, an empty or numeric id, a missing or null list,
// a missing token, wrong array lengths, a string and null.
TEST(DecodeTokens, RefusesEverythingElseWithNetwork) {
  json no_sources = user_object();
  no_sources.erase("sources");
  json empty_id = user_object();
  empty_id["id"] = "";
  json null_permissions = user_object();
  null_permissions["permissions"] = nullptr;
  json numeric_id = user_object();
  numeric_id["id"] = 42;
  const std::string t42(42, 't'), t44(44, 't');
  const json refused[] = {
      {{"user", user_object()}, {"accessToken", t42}, {"refreshToken", t43}},
      {{"user", user_object()}, {"accessToken", t43}, {"refreshToken", t44}},
      {{"user", empty_id}, {"accessToken", t43}, {"refreshToken", t43}},
      {{"user", no_sources}, {"accessToken", t43}, {"refreshToken", t43}},
      {{"user", null_permissions}, {"accessToken", t43}, {"refreshToken", t43}},
      {{"user", numeric_id}, {"accessToken", t43}, {"refreshToken", t43}},
      {{"user", user_object()}, {"accessToken", t43}},
      json::array({user_object(), t43}),
      json::array({user_object(), t43, t43, t43}),
      {{"user", json::array({"42", "alice", {"markets"}})},
       {"accessToken", t43},
       {"refreshToken", t43}},
      "text",
      nullptr,
  };
  for (const auto& reply : refused) {
    auto tokens = decode_tokens(reply);
    ASSERT_FALSE(tokens) << reply;
    EXPECT_EQ(tokens.error(), errors::account_unreachable.make()) << reply;
  }
}

// scope_id is BASE_URL, then "|", then the user id. The serialized fields appear as user, scopeId,
// environment, recorded.
TEST(AuthView, WritesFieldsInOrderWithTheScopeOfOriginAndId) {
  Tokens tokens{User{"42", "alice", {"markets"}, {"crown", "saba"}}, t43, t43};
  auto view = build_auth_view(tokens);
  EXPECT_EQ(view.scope_id, std::string(BASE_URL) + "|42");
  EXPECT_EQ(serialize_auth_view(view).dump(),
            R"({"user":{"id":"42","username":"alice","permissions":["markets"],)"
            R"("sources":["crown","saba"]},"scopeId":")" +
                std::string(BASE_URL) + R"(|42","environment":"已授权行情服务","recorded":false})");
}

}  // namespace
}  // namespace quorvel
