// The push protocol without the socket: the commands the client writes, how the service's text
// messages are split and recognised, and PushSession, the per-attempt state that keeps the
// service's subscriptions equal to the page's channels and turns replies and pushes into data
// objects for the page. Everything it sends goes through a PushOutput, so tests drive it with a
// recorder instead of a connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/market_worker.h"

namespace quorvel {

// The capability value sent in the upgrade request and in the connect command.
inline constexpr std::string_view kPushCapabilities = "hdgm-jpznq-t5";

// How a push connection ends. Every text is shown to the page as the disconnection reason.
namespace push_end {
inline constexpr std::string_view token_network = "续期登录凭证时网络中断，正在重试。";
inline constexpr std::string_view push_url_invalid = "推送地址无效。";
inline constexpr std::string_view base_url_invalid = "服务地址无效。";
inline constexpr std::string_view address_rules = "推送必须使用同一服务的加密地址。";
inline constexpr std::string_view handshake_failed = "加密推送握手失败。";
inline constexpr std::string_view write_failed = "推送写入失败。";
inline constexpr std::string_view connect_refused = "推送授权被拒绝，请检查账户权限。";
inline constexpr std::string_view connect_invalid = "推送连接响应无效。";
inline constexpr std::string_view subscribe_refused = "赛事或来源订阅被拒绝，正在重新授权。";
inline constexpr std::string_view server_disconnect = "服务器已撤销或重置连接，重新验证后恢复。";
inline constexpr std::string_view closed = "行情推送已关闭，正在重新授权。";
inline constexpr std::string_view read_failed = "行情推送已断开，正在恢复。";
inline constexpr std::string_view message_invalid = "推送消息格式无效。";
inline constexpr std::string_view heartbeat = "推送心跳超时，暂停提醒。";
inline constexpr std::string_view renewal_failed = "推送授权续期失败，暂停提醒。";
inline constexpr std::string_view renewal_lost = "推送授权续期中断，正在重新连接。";
inline constexpr std::string_view overloaded = "界面处理积压，重新同步。";
inline constexpr std::string_view emit_failed = "界面通信失败。";
}  // namespace push_end

// Set when a step ends the attempt: the end reason. Empty: go on.
using PushEnd = std::optional<std::string>;

inline PushEnd end_with(std::string_view reason) {
  return std::string(reason);
}

// --- Commands, as generic JSON values (keys in byte order) ---

nlohmann::json connect_command(const std::string& access_token);
nlohmann::json unsubscribe_command(std::uint64_t id, const std::string& channel);
// With a stored position: "recover" true and its "epoch" and "offset" (null when missing).
nlohmann::json subscribe_command(std::uint64_t id, const std::string& channel,
                                 const nlohmann::json* position);

// --- Received text ---

// The lines of a text message: split at line feeds, a carriage return before a line feed dropped,
// no empty last line after a final line feed; an empty text has none.
std::vector<std::string_view> split_message_lines(std::string_view text);

// Deepest nesting of arrays and objects accepted in one line. Deeper values are refused as
// malformed: writing them out again would recurse once per level.
inline constexpr int kMaxLineNesting = 128;

// The line as exactly one JSON document; none when it is not one.
std::optional<nlohmann::json> parse_message_line(std::string_view line);

enum class PushValueKind { ping, connect_reply, subscribe_reply, push, other };

// Recognised in this order: {} is a ping, "id" the integer 1 a connect reply, any other
// non-negative integer "id" a subscribe reply, an object holding "push" a push.
PushValueKind classify_push_value(const nlohmann::json& value);

// --- Subscriptions ---

// Channel -> the generation sent in its subscribe command.
using SubscribedChannels = std::map<std::string, std::string>;

// The first subscribed channel named after `after` (all of them when none) that `desired` lacks;
// none once there is no other. Generations are not compared.
std::optional<std::string> next_stale_channel(const SubscribedChannels& subscribed,
                                              const DesiredChannels& desired,
                                              const std::optional<std::string>& after);

// Where the session's writes, data objects and diagnostics go.
class PushOutput {
 public:
  virtual ~PushOutput() = default;
  // One command as one text message; false when it could not be written.
  virtual bool write(const nlohmann::json& command) = 0;
  // One data object to the page; the end reason when it was refused or failed.
  virtual PushEnd emit(const nlohmann::json& data) = 0;
  virtual void log(std::string_view event, const nlohmann::json& details) = 0;
};

// The state of one attempt from the connect command on. The wanted channels and the recovery
// positions belong to the worker and outlive the session.
class PushSession {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  PushSession(DesiredChannels& desired, RecoveryPositions& positions, PushOutput& out,
              time_point attempt_start, time_point connect_started_at);

  // A non-empty client id from a connect reply: subscriptions and renewals may run.
  bool established() const { return !client_id_.empty(); }
  const std::string& client_id() const { return client_id_; }

  // Sends the connect command (id 1).
  PushEnd send_connect(const std::string& access_token);

  // Unsubscribes every channel no longer wanted, then subscribes every wanted channel whose
  // generation the service does not have yet. Only once established.
  PushEnd run_subscription_passes();

  // One text message from the service, line by line; `now` times the connect round trip.
  PushEnd handle_text(std::string_view text, time_point now);

  const SubscribedChannels& subscribed() const { return subscribed_; }

 private:
  PushEnd handle_value(const nlohmann::json& value, time_point now);
  PushEnd handle_connect_reply(const nlohmann::json& reply, time_point now);
  PushEnd handle_subscribe_reply(const nlohmann::json& reply);
  PushEnd handle_push(const nlohmann::json& push);
  PushEnd write(const nlohmann::json& command);
  PushEnd unsubscribe(const std::string& channel);
  // The wanted generation of a channel, when it is wanted.
  const std::string* wanted_generation(const std::string& channel) const;

  DesiredChannels& desired_;
  RecoveryPositions& positions_;
  PushOutput& out_;
  time_point attempt_start_;
  time_point connect_started_at_;

  std::string client_id_;
  std::uint64_t next_request_id_ = 0;  // the last id used
  SubscribedChannels subscribed_;
  std::map<std::uint64_t, std::pair<std::string, std::string>> pending_subscribes_;
};

}  // namespace quorvel
