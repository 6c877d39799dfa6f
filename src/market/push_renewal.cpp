/*
 * Runs one renewal of the push authorisation off the connection loop and hands its result back
 * through a one-place slot shared by a sender and a receiver. Each started renewal gets its own
 * channel, and its sender goes to a detached thread running run_renewal, which sends either a
 * "clock" data object or a failure text. renewal_step, called once per loop cycle, starts a
 * renewal once it is due, then polls without waiting until an outcome arrives or the sender is
 * found gone.
 */
#include "market/push_renewal.h"
#include "util/whole_milliseconds.h"

#include <mutex>
#include <thread>

namespace quorvel {

namespace detail {
struct RenewalSlot {
  std::mutex lock;
  std::optional<RenewOutcome> outcome;
  bool sender_alive = true;
};
}  // namespace detail

RenewalSender::RenewalSender(std::shared_ptr<detail::RenewalSlot> slot) : slot_(std::move(slot)) {}

// Marks the slot so try_receive can tell a renewal still running from one that will never answer;
// a moved-from sender has no slot and marks nothing.
RenewalSender::~RenewalSender() {
  if (!slot_) return;  // moved from
  std::lock_guard guard(slot_->lock);
  slot_->sender_alive = false;
}

void RenewalSender::send(RenewOutcome outcome) {
  std::lock_guard guard(slot_->lock);
  // Only the first outcome is kept; a later send is dropped while the first waits to be taken.
  if (!slot_->outcome) slot_->outcome = std::move(outcome);
}

RenewalReceiver::RenewalReceiver(std::shared_ptr<detail::RenewalSlot> slot)
    : slot_(std::move(slot)) {}

RenewalReceiver::Polled RenewalReceiver::try_receive() {
  std::lock_guard guard(slot_->lock);
  if (slot_->outcome) {
    // Taking the outcome leaves the slot empty again, so a later poll reports empty or gone.
    Polled polled{Polled::Kind::outcome, std::move(slot_->outcome)};
    slot_->outcome.reset();
    return polled;
  }
  return {slot_->sender_alive ? Polled::Kind::empty : Polled::Kind::gone, std::nullopt};
}

RenewalChannel make_renewal_channel() {
  auto slot = std::make_shared<detail::RenewalSlot>();
  return {RenewalSender(slot), RenewalReceiver(slot)};
}

nlohmann::json clock_data(const nlohmann::json& reply, std::chrono::nanoseconds round_trip) {
  nlohmann::json server_time = nullptr;
  if (reply.is_object()) {
    if (const auto it = reply.find("server_time_ms"); it != reply.end()) server_time = *it;
  }
  return {{"roundTripMs", whole_milliseconds(round_trip)},
          {"serverTime", std::move(server_time)},
          {"type", "clock"}};
}

void run_renewal(const RenewHandover& handover, const RenewPost& post, RenewalSender sender) {
  const auto started = std::chrono::steady_clock::now();
  const nlohmann::json body = {{"client_id", handover.client_id}};
  const Result<nlohmann::json> reply = post(handover, kRenewPath, body);
  // The error itself is dropped: the executor has logged what support needs.
  if (!reply) {
    sender.send(std::string(push_end::renewal_failed));
    return;
  }
  sender.send(clock_data(reply.value(), std::chrono::steady_clock::now() - started));
}

RenewalStarter thread_renewal_starter(RenewHandover connection, RenewPost post) {
  return [connection = std::move(connection),
          post = std::move(post)](const std::string& client_id) -> std::optional<RenewalReceiver> {
    RenewalChannel channel = make_renewal_channel();
    // Each renewal gets its own copy of the connection handles, carrying the client id of this
    // call.
    RenewHandover handover = connection;
    handover.client_id = client_id;
    try {
      std::thread([handover = std::move(handover), post,
                   sender = std::move(channel.sender)]() mutable {
        try {
          run_renewal(handover, post, std::move(sender));
        } catch (const std::exception&) {
          // The sender is dropped without an outcome: the loop sees the renewal as lost.
        }
      }).detach();
    } catch (const std::system_error&) {
      // std::thread throws std::system_error when it cannot start; the sender inside the unstarted
      // lambda is destroyed with it, and the caller gets none.
      return std::nullopt;
    }
    return std::move(channel.receiver);
  };
}

PushEnd renewal_step(RenewalState& state, std::chrono::steady_clock::time_point now,
                     const std::string& client_id, const RenewalStarter& start,
                     const std::function<PushEnd(const nlohmann::json&)>& emit,
                     std::chrono::nanoseconds interval) {
  if (!state.in_flight) {
    if (now < state.due_at) return std::nullopt;
    state.in_flight = start(client_id);
    // A thread the system refused to start is a renewal that ended without a result.
    if (!state.in_flight) return end_with(push_end::renewal_lost);
    return std::nullopt;
  }

  RenewalReceiver::Polled polled = state.in_flight->try_receive();
  switch (polled.kind) {
    case RenewalReceiver::Polled::Kind::empty:
      return std::nullopt;
    case RenewalReceiver::Polled::Kind::gone:
      return end_with(push_end::renewal_lost);
    case RenewalReceiver::Polled::Kind::outcome:
      break;
  }
  // The next renewal is due an interval after collection, not after start: with the default 15 s
  // and an outcome seen at 100 s, the next one starts at the first call at or after 115 s.
  state.in_flight.reset();
  state.due_at = now + interval;
  // A failure text ends the attempt with that text; otherwise the clock object goes to emit, whose
  // result is returned.
  if (auto* failure = std::get_if<std::string>(&*polled.outcome)) return std::move(*failure);
  return emit(std::get<nlohmann::json>(*polled.outcome));
}

}  // namespace quorvel
