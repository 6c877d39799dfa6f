// The failure value of every account and market command: a fixed code the program decides on, and
// a whole sentence shown to the user unchanged. The set of codes and messages is closed: every
// error is made from one of the constants below.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quorvel {

// `code` holds one of the `code` constants below and `message` holds the matching row text. The
// defaulted == compares both fields, so tests can compare whole errors.
struct CommandError {
  std::string code;
  std::string message;

  bool operator==(const CommandError&) const = default;
};

// Copies both views into owned strings, so the error does not depend on the storage behind the
// views it was given.
CommandError new_error(std::string_view code, std::string_view message);

// {"code", "message"}, in this order; non-ASCII written as it is.
nlohmann::ordered_json serialize_command_error(CommandError error);

namespace code {
// Each constant is the exact text that `serialize_command_error` places in the "code" member.
// Renaming one changes what the page receives.
inline constexpr std::string_view configuration = "configuration";
inline constexpr std::string_view protocol = "protocol";
inline constexpr std::string_view network = "network";
inline constexpr std::string_view storage = "storage";
inline constexpr std::string_view logout_pending = "logout_pending";
inline constexpr std::string_view unauthorized = "unauthorized";
inline constexpr std::string_view forbidden = "forbidden";
inline constexpr std::string_view rate_limited = "rate_limited";
inline constexpr std::string_view internal = "internal";
inline constexpr std::string_view busy = "busy";
inline constexpr std::string_view selection = "selection";
inline constexpr std::string_view cancelled = "cancelled";
inline constexpr std::string_view conflict = "conflict";
inline constexpr std::string_view unsupported = "unsupported";
}  // namespace code

// Every error the program raises, as (code, message) rows.
namespace errors {
// A pair of views into string literals, usable in constant expressions. No allocation happens
// until `make` copies the pair into a `CommandError`.
struct Row {
  std::string_view code;
  std::string_view message;
  // Every error the program raises is expected to come from a row through this call, which keeps
  // the set of code and message pairs closed.
  CommandError make() const { return new_error(code, message); }
};

// configuration
inline constexpr Row service_address_invalid{code::configuration, "账户服务地址无效。"};
// This row and the one above share the configuration code with the proxy and vault rows. A code
// alone does not identify the row; only the message differs.
inline constexpr Row service_address_not_https{code::configuration, "账户服务地址必须使用 HTTPS。"};
inline constexpr Row proxy_address_invalid{code::configuration, "系统代理地址无效。"};
inline constexpr Row proxy_target_invalid{code::configuration, "代理目标地址无效。"};
inline constexpr Row proxy_kind_unsupported{
    code::configuration, "当前系统代理类型暂不支持，请使用 HTTP 代理后重启Quorvel。"};
// Matches `read_vault`'s answer for a vault file that belongs to another service, which is
// reported as `configuration` rather than `storage`.
inline constexpr Row vault_origin_changed{code::configuration,
                                          "服务地址已变化，请使用原服务版本退出旧账号后再切换。"};
// protocol
inline constexpr Row account_reply_invalid{code::protocol, "账户服务返回内容无效，请联系管理员。"};
// The rows under protocol all share one code, so anything that needs to tell them apart must
// compare messages.
inline constexpr Row market_reply_invalid{code::protocol, "行情服务返回格式无效。"};
inline constexpr Row market_operation_unknown{code::protocol, "未知行情操作。"};
inline constexpr Row directory_view_invalid{code::protocol, "目录视图无效。"};
inline constexpr Row directory_cursor_invalid{code::protocol, "目录游标无效。"};
inline constexpr Row snapshot_input_invalid{code::protocol, "快照参数无效。"};
inline constexpr Row board_version_invalid{code::protocol, "赔率表版本无效。"};
inline constexpr Row board_delta_invalid{code::protocol, "赔率表差异参数无效。"};
inline constexpr Row diagnostic_event_invalid{code::protocol, "诊断事件无效。"};
inline constexpr Row diagnostic_details_invalid{code::protocol, "诊断内容无效。"};
// network
inline constexpr Row account_unreachable{
    code::network, "无法连接账户服务，已暂停当前工作区。请启动本地服务或检查网络后重试。"};
// Two market rows with the same network code but different messages. `make` keeps each pairing as
// written here.
inline constexpr Row market_unreachable{code::network, "行情服务暂时不可达，已暂停提醒。"};
inline constexpr Row market_unavailable{code::network, "行情服务暂时不可用，已暂停提醒。"};
inline constexpr Row market_reply_incomplete{code::network, "行情响应未完整接收。"};
// storage
inline constexpr Row storage_failed{code::storage,
                                    "Windows 登录凭证无法安全保存，请检查本机权限后重试。"};
// logout_pending
inline constexpr Row logout_pending{
    code::logout_pending, "已退出本机工作区；服务暂时不可达，撤销请求已加密保存，下次连接先补交。"};
// unauthorized
inline constexpr Row not_signed_in{code::unauthorized, "请先登录。"};
// Shares `unauthorized` with the not-signed-in, rejected-login and expired-session rows.
inline constexpr Row workspace_changed{code::unauthorized, "账号工作区已经变化。"};
inline constexpr Row login_rejected{code::unauthorized, "账号、密码不正确或账号不可用。"};
inline constexpr Row session_expired{code::unauthorized, "登录已失效，请重新登录。"};
// forbidden
inline constexpr Row account_forbidden{code::forbidden, "此账号没有行情权限，请联系管理员。"};
inline constexpr Row market_forbidden{code::forbidden, "赛事授权已失效，请重新同步。"};
// rate_limited
inline constexpr Row account_rate_limited{code::rate_limited, "登录尝试过于频繁，请稍后再试。"};
inline constexpr Row market_rate_limited{code::rate_limited, "操作过于频繁，请稍后重试。"};
// internal
inline constexpr Row market_read_failed{code::internal, "行情读取失败。"};
inline constexpr Row connection_state_unavailable{code::internal, "连接状态不可用。"};
// busy
inline constexpr Row ack_backlog{code::busy, "界面确认积压，暂停连接。"};
inline constexpr Row channels_too_fast{code::busy, "订阅修改过快，请重试。"};
// selection
inline constexpr Row channels_invalid{code::selection, "订阅频道无效或超限。"};
// Shares `selection` with `channels_invalid`; the two rows differ only in their messages.
inline constexpr Row selection_invalid{
    code::selection, "赛事选择无效、配对刚变化或超过 100 场，正在刷新目录后重试。"};
// cancelled
inline constexpr Row connection_stopped{code::cancelled, "此连接已经停止。"};
inline constexpr Row reply_too_large{code::cancelled, "行情响应过大或连接已经停止。"};
// conflict
inline constexpr Row subscription_changed{code::conflict, "订阅已变化，正在重新同步。"};
// unsupported
inline constexpr Row multi_board_unsupported{code::unsupported, "服务尚不支持多平台赔率表。"};
}  // namespace errors

}  // namespace quorvel
