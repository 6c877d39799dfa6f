#include "main/command_error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "main/command_reply.h"

namespace quorvel {
namespace {

TEST(CommandError, SerialisesCodeThenMessageWithRawUtf8) {
  auto json = serialize_command_error(errors::connection_stopped.make());
  EXPECT_EQ(json.dump(), R"({"code":"cancelled","message":"此连接已经停止。"})");
}

// Every error row, as the page receives it: code then message, both strings, non-ASCII raw.
TEST(CommandError, EveryRowSerialisesExactly) {
  // Each case pairs an error row with the full JSON text expected for it, so the message text is
  // checked as well as the code.
  struct Case {
    errors::Row row;
    const char* json;
  };
  const Case cases[] = {
      {errors::service_address_invalid,
       R"({"code":"configuration","message":"账户服务地址无效。"})"},
      {errors::service_address_not_https,
       R"({"code":"configuration","message":"账户服务地址必须使用 HTTPS。"})"},
      {errors::proxy_address_invalid, R"({"code":"configuration","message":"系统代理地址无效。"})"},
      {errors::proxy_target_invalid, R"({"code":"configuration","message":"代理目标地址无效。"})"},
      {errors::proxy_kind_unsupported,
       R"({"code":"configuration","message":"当前系统代理类型暂不支持，请使用 HTTP 代理后重启Quorvel。"})"},
      {errors::vault_origin_changed,
       R"({"code":"configuration","message":"服务地址已变化，请使用原服务版本退出旧账号后再切换。"})"},
      {errors::account_reply_invalid,
       R"({"code":"protocol","message":"账户服务返回内容无效，请联系管理员。"})"},
      {errors::market_reply_invalid, R"({"code":"protocol","message":"行情服务返回格式无效。"})"},
      {errors::market_operation_unknown, R"({"code":"protocol","message":"未知行情操作。"})"},
      {errors::directory_view_invalid, R"({"code":"protocol","message":"目录视图无效。"})"},
      {errors::directory_cursor_invalid, R"({"code":"protocol","message":"目录游标无效。"})"},
      {errors::snapshot_input_invalid, R"({"code":"protocol","message":"快照参数无效。"})"},
      {errors::board_version_invalid, R"({"code":"protocol","message":"赔率表版本无效。"})"},
      {errors::board_delta_invalid, R"({"code":"protocol","message":"赔率表差异参数无效。"})"},
      {errors::diagnostic_event_invalid, R"({"code":"protocol","message":"诊断事件无效。"})"},
      {errors::diagnostic_details_invalid, R"({"code":"protocol","message":"诊断内容无效。"})"},
      {errors::account_unreachable,
       R"({"code":"network","message":"无法连接账户服务，已暂停当前工作区。请启动本地服务或检查网络后重试。"})"},
      {errors::market_unreachable,
       R"({"code":"network","message":"行情服务暂时不可达，已暂停提醒。"})"},
      {errors::market_unavailable,
       R"({"code":"network","message":"行情服务暂时不可用，已暂停提醒。"})"},
      {errors::market_reply_incomplete, R"({"code":"network","message":"行情响应未完整接收。"})"},
      {errors::storage_failed,
       R"({"code":"storage","message":"Windows 登录凭证无法安全保存，请检查本机权限后重试。"})"},
      {errors::logout_pending,
       R"({"code":"logout_pending","message":"已退出本机工作区；服务暂时不可达，撤销请求已加密保存，下次连接先补交。"})"},
      {errors::not_signed_in, R"({"code":"unauthorized","message":"请先登录。"})"},
      {errors::workspace_changed, R"({"code":"unauthorized","message":"账号工作区已经变化。"})"},
      {errors::login_rejected,
       R"({"code":"unauthorized","message":"账号、密码不正确或账号不可用。"})"},
      {errors::session_expired, R"({"code":"unauthorized","message":"登录已失效，请重新登录。"})"},
      {errors::account_forbidden,
       R"({"code":"forbidden","message":"此账号没有行情权限，请联系管理员。"})"},
      {errors::market_forbidden,
       R"({"code":"forbidden","message":"赛事授权已失效，请重新同步。"})"},
      {errors::account_rate_limited,
       R"({"code":"rate_limited","message":"登录尝试过于频繁，请稍后再试。"})"},
      {errors::market_rate_limited,
       R"({"code":"rate_limited","message":"操作过于频繁，请稍后重试。"})"},
      {errors::market_read_failed, R"({"code":"internal","message":"行情读取失败。"})"},
      {errors::connection_state_unavailable, R"({"code":"internal","message":"连接状态不可用。"})"},
      {errors::ack_backlog, R"({"code":"busy","message":"界面确认积压，暂停连接。"})"},
      {errors::channels_too_fast, R"({"code":"busy","message":"订阅修改过快，请重试。"})"},
      {errors::channels_invalid, R"({"code":"selection","message":"订阅频道无效或超限。"})"},
      {errors::selection_invalid,
       R"({"code":"selection","message":"赛事选择无效、配对刚变化或超过 100 场，正在刷新目录后重试。"})"},
      {errors::connection_stopped, R"({"code":"cancelled","message":"此连接已经停止。"})"},
      {errors::reply_too_large, R"({"code":"cancelled","message":"行情响应过大或连接已经停止。"})"},
      {errors::subscription_changed,
       R"({"code":"conflict","message":"订阅已变化，正在重新同步。"})"},
      {errors::multi_board_unsupported,
       R"({"code":"unsupported","message":"服务尚不支持多平台赔率表。"})"},
  };
  // Collects the distinct code strings across the table. The 40 rows share 14 codes, so a row with
  // a new code, or the removal of the only row with some code, changes the count.
  std::set<std::string> codes;
  for (const auto& c : cases) {
    // Tags any failure with the expected JSON, so the failing row can be identified within the
    // loop.
    SCOPED_TRACE(c.json);
    // make() is called anew for each serialisation, so both checks start from their own freshly
    // built error.
    EXPECT_EQ(serialize_command_error(c.row.make()).dump(), c.json);
    // The reply's json_text must be byte-identical to the direct serialisation, so both paths give
    // the page the same text.
    EXPECT_EQ(CommandReply::error(c.row.make()).json_text, c.json);
    // The code is copied into a std::string, so the set owns its keys.
    codes.insert(std::string(c.row.code));
  }
  // 6 configuration, 10 protocol, 4 network, 4 unauthorized and 16 rows spread over ten other
  // codes make 40 rows with 14 codes.
  EXPECT_EQ(codes.size(), 14u);
}

// Error and text replies both report ok as false. They differ only in the shape of json_text: the
// error form is an object, the text form a JSON string.
TEST(CommandReply, ErrorAndTextFormsAreRejections) {
  auto error = CommandReply::error(errors::not_signed_in.make());
  EXPECT_FALSE(error.ok);
  EXPECT_EQ(error.json_text, R"({"code":"unauthorized","message":"请先登录。"})");
  auto text = CommandReply::text("Command foo not found");
  EXPECT_FALSE(text.ok);
  // The text form quotes the message as a JSON string literal rather than wrapping it in an
  // object.
  EXPECT_EQ(text.json_text, R"("Command foo not found")");
  // Only the text of the null form is checked here; its ok flag is not.
  EXPECT_EQ(CommandReply::null().json_text, "null");
}

}  // namespace
}  // namespace quorvel
