// Renewal of the push authorisation: every 15 s while a push connection is established, a
// short-lived renewal thread posts the connection's client id to "/v1/realtime/renew", so the slow
// request never holds up the connection loop. The loop collects the outcome through a channel
// with one place: a "clock" data object for the page, or a failure that ends the attempt.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "auth/auth_state.h"
#include "main/app_handle.h"
#include "main/result.h"
#include "market/market_state.h"
#include "market/push_protocol.h"

namespace quorvel {

inline constexpr std::string_view kRenewPath = "/v1/realtime/renew";

// What a renewal thread owns: copies of the connection's handles and its client id.
struct RenewHandover {
  AppHandle app;
  AuthState auth;
  std::string context;
  std::string scope_id;
  StopFlag stop;
  std::string client_id;
};

// A JSON POST to the market service for this connection (the market HTTP executor in the
// program): the reply's JSON value or a CommandError.
using RenewPost = std::function<Result<nlohmann::json>(
    const RenewHandover& connection, std::string_view path, const nlohmann::json& body)>;

// The one message of a renewal thread: a "clock" data object, or a failure text.
using RenewOutcome = std::variant<nlohmann::json, std::string>;

namespace detail {
struct RenewalSlot;
}

// The sending end of a one-place channel. Dropping it without sending tells the receiver that no
// outcome will ever come.
class RenewalSender {
 public:
  explicit RenewalSender(std::shared_ptr<detail::RenewalSlot> slot);
  RenewalSender(RenewalSender&&) noexcept = default;
  RenewalSender& operator=(RenewalSender&&) = delete;
  ~RenewalSender();
  // Fills the one place. Never waits; dropped when the receiver is gone.
  void send(RenewOutcome outcome);

 private:
  std::shared_ptr<detail::RenewalSlot> slot_;
};

class RenewalReceiver {
 public:
  explicit RenewalReceiver(std::shared_ptr<detail::RenewalSlot> slot);
  struct Polled {
    enum class Kind { empty, gone, outcome } kind = Kind::empty;
    std::optional<RenewOutcome> outcome;
  };
  // Looks into the channel without waiting.
  Polled try_receive();

 private:
  std::shared_ptr<detail::RenewalSlot> slot_;
};

struct RenewalChannel {
  RenewalSender sender;
  RenewalReceiver receiver;
};
RenewalChannel make_renewal_channel();

// The "clock" data object: the reply's "server_time_ms" when the reply is an object holding it,
// else null, and the renewal's whole milliseconds.
nlohmann::json clock_data(const nlohmann::json& reply, std::chrono::nanoseconds round_trip);

// The body of a renewal thread: one POST, then one outcome into the channel.
void run_renewal(const RenewHandover& handover, const RenewPost& post, RenewalSender sender);

// Starts a renewal for a client id; none when no thread could be started.
using RenewalStarter = std::function<std::optional<RenewalReceiver>(const std::string& client_id)>;

// A starter that runs run_renewal on a detached plain thread, with a copy of `connection` that
// carries the client id.
RenewalStarter thread_renewal_starter(RenewHandover connection, RenewPost post);

// The renewal part of one attempt.
struct RenewalState {
  std::chrono::steady_clock::time_point due_at;
  std::optional<RenewalReceiver> in_flight;
};

inline constexpr std::chrono::seconds kRenewalInterval{15};

// One call per cycle while the connection is established: starts a renewal once it is due,
// collects a finished one (the next is due `interval` later) and hands its "clock" to `emit`.
PushEnd renewal_step(RenewalState& state, std::chrono::steady_clock::time_point now,
                     const std::string& client_id, const RenewalStarter& start,
                     const std::function<PushEnd(const nlohmann::json&)>& emit,
                     std::chrono::nanoseconds interval = kRenewalInterval);

}  // namespace quorvel
