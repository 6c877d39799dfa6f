/*
 * Speaks the push protocol in JSON. It builds the connect, subscribe and unsubscribe commands,
 * splits a text message into lines, parses and classifies each value, and drives PushSession.
 * PushSession is lent the worker's wanted channels and recovery positions, and holds per attempt
 * the client id, the channels it has subscribed with their generations, and the subscribe requests
 * awaiting a reply by request id. The loop calls send_connect first, then handle_text for each
 * text message and run_subscription_passes every cycle. Request id 1 is the connect command; later
 * commands count up from 2.
 */
#include "market/push_protocol.h"

#include <algorithm>

#include "market/json_depth.h"
#include "util/whole_milliseconds.h"

namespace quorvel {
namespace {

using json = nlohmann::json;

// The value at `key` of an object, or null.
json member_or_null(const json& value, const char* key) {
  // Any non-object, including null, yields null, so lookups can be chained through missing levels
  // and each missing level gives null.
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? json(nullptr) : *it;
}

}  // namespace

// Id 1 is how classify_push_value recognizes the connect reply.
json connect_command(const std::string& access_token) {
  return {{"connect",
           {{"data",
             {{"access_token", access_token}, {"capabilities", std::string(kPushCapabilities)}}}}},
          {"id", 1}};
}

json unsubscribe_command(std::uint64_t id, const std::string& channel) {
  return {{"id", id}, {"unsubscribe", {{"channel", channel}}}};
}

// With a stored position, the subscribe asks for recovery from it; a field missing from the
// position is sent as null.
json subscribe_command(std::uint64_t id, const std::string& channel, const json* position) {
  json subscribe = {{"channel", channel}};
  if (position) {
    subscribe["recover"] = true;
    subscribe["epoch"] = member_or_null(*position, "epoch");
    subscribe["offset"] = member_or_null(*position, "offset");
  }
  return {{"id", id}, {"subscribe", std::move(subscribe)}};
}

// CR is stripped only before an LF, and empty lines between LFs are kept. Examples: "a\r\nb\n"
// gives ["a", "b"]; "a\n\nb" gives ["a", "", "b"]; "a\r" stays "a\r"; an empty text gives no
// lines.
std::vector<std::string_view> split_message_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::optional<json> parse_message_line(std::string_view line) {
  // Nesting is bounded before the parser ever recurses; parse errors come back as a discarded
  // value instead of throwing.
  if (!nesting_within(line, kMaxLineNesting)) return std::nullopt;
  json value = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

PushValueKind classify_push_value(const json& value) {
  if (!value.is_object()) return PushValueKind::other;
  // An empty object is the service's ping.
  if (value.empty()) return PushValueKind::ping;
  // number_unsigned is a JSON integer without sign; 1.0, 1e0 and -1 are other kinds.
  const auto id = value.find("id");
  if (id != value.end() && id->is_number_unsigned()) {
    // Unsubscribe replies also carry an id of 2 or more and land here as subscribe replies;
    // handle_subscribe_reply then finds no pending entry for them.
    return id->get<std::uint64_t>() == 1 ? PushValueKind::connect_reply
                                         : PushValueKind::subscribe_reply;
  }
  if (value.contains("push")) return PushValueKind::push;
  return PushValueKind::other;
}

std::optional<std::string> next_stale_channel(const SubscribedChannels& subscribed,
                                              const DesiredChannels& desired,
                                              const std::optional<std::string>& after) {
  // upper_bound resumes strictly after the last name returned. Example: with {a, b, c} subscribed
  // and only b wanted, the calls return a, then c, then none.
  auto it = after ? subscribed.upper_bound(*after) : subscribed.begin();
  for (; it != subscribed.end(); ++it) {
    if (!desired.contains(it->first)) return it->first;
  }
  return std::nullopt;
}

PushSession::PushSession(DesiredChannels& desired, RecoveryPositions& positions, PushOutput& out,
                         time_point attempt_start, time_point connect_started_at)
    : desired_(desired),
      positions_(positions),
      out_(out),
      attempt_start_(attempt_start),
      connect_started_at_(connect_started_at) {}

PushEnd PushSession::write(const json& command) {
  if (!out_.write(command)) return end_with(push_end::write_failed);
  return std::nullopt;
}

PushEnd PushSession::send_connect(const std::string& access_token) {
  // Reset per session so that subscribe and unsubscribe ids start at 2, never colliding with the
  // connect id.
  next_request_id_ = 1;
  return write(connect_command(access_token));
}

PushEnd PushSession::unsubscribe(const std::string& channel) {
  return write(unsubscribe_command(++next_request_id_, channel));
}

const std::string* PushSession::wanted_generation(const std::string& channel) const {
  const auto it = desired_.find(channel);
  return it == desired_.end() ? nullptr : &it->second;
}

PushEnd PushSession::run_subscription_passes() {
  if (!established()) return std::nullopt;

  // The stale channels are collected first: subscribed_ shrinks while the commands go out.
  std::vector<std::string> stale;
  for (auto at = next_stale_channel(subscribed_, desired_, std::nullopt); at;
       at = next_stale_channel(subscribed_, desired_, at)) {
    stale.push_back(*at);
  }
  // If a write fails, the attempt ends and the channel stays in subscribed_; that map lives only
  // as long as the session.
  for (const std::string& channel : stale) {
    if (auto end = unsubscribe(channel)) return end;
    subscribed_.erase(channel);
  }

  // Example: x wanted at "g2" while held at "g1" gives an unsubscribe with id n and a subscribe
  // with id n+1, and pending_subscribes_[n+1] becomes {x, "g2"}.
  for (const auto& [channel, generation] : desired_) {
    const auto held = subscribed_.find(channel);
    if (held != subscribed_.end()) {
      if (held->second == generation) continue;
      if (auto end = unsubscribe(channel)) return end;
    }
    const auto position = positions_.find(channel);
    const std::uint64_t id = ++next_request_id_;
    const json command =
        subscribe_command(id, channel, position == positions_.end() ? nullptr : &position->second);
    if (auto end = write(command)) return end;
    pending_subscribes_[id] = {channel, generation};
    // Marked as subscribed before any reply, so the next pass does not send the subscribe again.
    subscribed_[channel] = generation;
  }
  return std::nullopt;
}

PushEnd PushSession::handle_text(std::string_view text, time_point now) {
  for (const std::string_view line : split_message_lines(text)) {
    const auto value = parse_message_line(line);
    // One bad line ends the whole attempt; lines before it have already been handled.
    if (!value) return end_with(push_end::message_invalid);
    if (auto end = handle_value(*value, now)) return end;
  }
  return std::nullopt;
}

PushEnd PushSession::handle_value(const json& value, time_point now) {
  switch (classify_push_value(value)) {
    case PushValueKind::ping:
      // A ping is answered with an empty object.
      return write(json::object());
    case PushValueKind::connect_reply:
      return handle_connect_reply(value, now);
    case PushValueKind::subscribe_reply:
      return handle_subscribe_reply(value);
    case PushValueKind::push:
      // classify_push_value only returns push when the key exists, so at() finds it.
      return handle_push(value.at("push"));
    case PushValueKind::other:
      break;
  }
  return std::nullopt;
}

PushEnd PushSession::handle_connect_reply(const json& reply, time_point now) {
  // Any "error" member refuses the connection; a reply without a string client id is invalid.
  if (reply.contains("error")) return end_with(push_end::connect_refused);
  const json connect = member_or_null(reply, "connect");
  const json client = member_or_null(connect, "client");
  if (!client.is_string()) return end_with(push_end::connect_invalid);
  client_id_ = client.get<std::string>();

  out_.log("connected", {{"channels", desired_.size()},
                         {"elapsed_ms", whole_milliseconds(now - attempt_start_)}});
  // Plus one: a reply within the same millisecond still shows a round trip.
  const json data = {
      {"clientId", client_id_},
      {"roundTripMs", whole_milliseconds(now - connect_started_at_) + 1},
      {"serverTime", member_or_null(member_or_null(connect, "data"), "server_time_ms")},
      {"type", "connected"}};
  return out_.emit(data);
}

PushEnd PushSession::handle_subscribe_reply(const json& reply) {
  // The id is known to be an unsigned integer here, from classification.
  const auto entry = pending_subscribes_.find(reply.at("id").get<std::uint64_t>());
  if (entry == pending_subscribes_.end()) return std::nullopt;
  // Copied out before the erase, which would otherwise leave the references dangling.
  const auto [channel, generation] = entry->second;
  pending_subscribes_.erase(entry);

  // A reply for a channel the page dropped or moved on from meanwhile is of no interest.
  const std::string* wanted = wanted_generation(channel);
  if (!wanted || *wanted != generation) return std::nullopt;
  // An error only ends the attempt while the channel is still wanted at the generation it was
  // subscribed with.
  if (reply.contains("error")) return end_with(push_end::subscribe_refused);

  const json result = member_or_null(reply, "subscribe");
  // The stored position becomes the recovery point for a later subscribe of this channel; missing
  // fields are stored as null.
  positions_[channel] = {{"epoch", member_or_null(result, "epoch")},
                         {"offset", member_or_null(result, "offset")}};
  return out_.emit({{"channel", channel},
                    {"generation", generation},
                    {"result", result},
                    {"type", "subscribed"}});
}

PushEnd PushSession::handle_push(const json& push) {
  if (!push.is_object()) return std::nullopt;
  if (const auto disconnect = push.find("disconnect"); disconnect != push.end()) {
    out_.log("server_disconnect", {{"code", member_or_null(*disconnect, "code")}});
    return end_with(push_end::server_disconnect);
  }

  const json name = member_or_null(push, "channel");
  // A missing or non-string channel becomes an empty name, looked up like any other.
  const std::string channel = name.is_string() ? name.get<std::string>() : std::string();
  const std::string* generation = wanted_generation(channel);
  if (!generation) return std::nullopt;

  if (push.contains("unsubscribe")) {
    // Subscribed again by the next subscribe pass, with its stored position.
    subscribed_.erase(channel);
    return out_.emit(
        {{"channel", channel}, {"generation", *generation}, {"type", "subscription_error"}});
  }
  const auto pub = push.find("pub");
  if (pub == push.end()) return std::nullopt;
  const auto position = positions_.find(channel);
  // Only the offset moves forward, and only for a channel that already has a position object, so
  // the epoch from the subscribe reply stays.
  if (position != positions_.end() && position->second.is_object()) {
    position->second["offset"] = member_or_null(*pub, "offset");
  }
  return out_.emit({{"channel", channel},
                    {"generation", *generation},
                    {"publication", *pub},
                    {"type", "publication"}});
}

}  // namespace quorvel
