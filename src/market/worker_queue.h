// The market worker's queue: a bounded first-in first-out queue of WorkerCommand with many senders
// (the stored connection record and every copy handed out by current_connection) and one
// receiver (the worker thread). Sends never wait: a full queue, or a receiver that is gone,
// refuses the message. The queue is closed for the receiver once no sender is left.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>

#include "market/channel.h"

namespace quorvel {

// An acknowledgement from the page: every payload up to `sequence` was processed.
struct Ack {
  std::uint64_t sequence = 0;
};

// The page's new list of wanted channels, already checked against the channel rules.
struct Channels {
  ChannelList list;
};

using WorkerCommand = std::variant<Ack, Channels>;

inline constexpr std::size_t kWorkerQueueCapacity = 512;

namespace detail {
struct WorkerQueueCore;
}
struct WorkerQueue;
WorkerQueue make_worker_queue(std::size_t capacity);

class WorkerSender {
 public:
  WorkerSender(const WorkerSender& other);
  WorkerSender& operator=(const WorkerSender& other);
  WorkerSender(WorkerSender&& other) noexcept;
  WorkerSender& operator=(WorkerSender&& other) noexcept;
  ~WorkerSender();

  // Queues the command without waiting. False when the queue is full or the receiver is gone.
  bool try_send(WorkerCommand command) const;

 private:
  friend WorkerQueue make_worker_queue(std::size_t capacity);
  explicit WorkerSender(std::shared_ptr<detail::WorkerQueueCore> core);
  void release();
  std::shared_ptr<detail::WorkerQueueCore> core_;
};

// What one receive gives: a command, nothing yet, or nothing ever again (no sender left and the
// queue drained).
struct Received {
  enum class Kind { command, empty, closed };
  Kind kind = Kind::empty;
  WorkerCommand command;
};

class WorkerReceiver {
 public:
  WorkerReceiver(WorkerReceiver&&) noexcept = default;
  WorkerReceiver& operator=(WorkerReceiver&&) noexcept;
  WorkerReceiver(const WorkerReceiver&) = delete;
  WorkerReceiver& operator=(const WorkerReceiver&) = delete;
  ~WorkerReceiver();

  Received try_receive();
  // Waits at most `timeout` for a command; answers at once when the queue is closed.
  Received receive_for(std::chrono::milliseconds timeout);

 private:
  friend WorkerQueue make_worker_queue(std::size_t capacity);
  explicit WorkerReceiver(std::shared_ptr<detail::WorkerQueueCore> core);
  void release();
  std::shared_ptr<detail::WorkerQueueCore> core_;
};

struct WorkerQueue {
  WorkerSender sender;
  WorkerReceiver receiver;
};

// A new queue with room for `capacity` commands, its one sender and its receiver.
WorkerQueue make_worker_queue(std::size_t capacity);

}  // namespace quorvel
