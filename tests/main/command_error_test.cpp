#include "main/command_error.h"

#include <gtest/gtest.h>

#include "main/command_reply.h"

namespace quorvel {
namespace {

TEST(CommandError, SerialisesCodeThenMessageWithRawUtf8) {
  auto json = serialize_command_error(errors::connection_stopped.make());
  EXPECT_EQ(json.dump(), R"({"code":"cancelled","message":"此连接已经停止。"})");
}

TEST(CommandReply, ErrorAndTextFormsAreRejections) {
  auto error = CommandReply::error(errors::not_signed_in.make());
  EXPECT_FALSE(error.ok);
  EXPECT_EQ(error.json_text, R"({"code":"unauthorized","message":"请先登录。"})");
  auto text = CommandReply::text("Command foo not found");
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.json_text, R"("Command foo not found")");
  EXPECT_EQ(CommandReply::null().json_text, "null");
}

}  // namespace
}  // namespace quorvel
