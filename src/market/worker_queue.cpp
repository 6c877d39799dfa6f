/*
 * A bounded queue of worker commands with any number of senders and one receiver, all sharing one
 * locked core. Every sender copy is counted in the core, and the receiver sees the queue as closed
 * only after the last sender is released and every queued command has been taken. Releasing the
 * receiver clears the queue and makes every later send fail.
 */
#include "market/worker_queue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace quorvel {
namespace detail {

struct WorkerQueueCore {
  explicit WorkerQueueCore(std::size_t capacity) : capacity(capacity) {}

  const std::size_t capacity;
  std::mutex lock;
  std::condition_variable ready;
  std::deque<WorkerCommand> items;
  // Counts the sender made with the queue; copies add one, moves add none.
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

using detail::WorkerQueueCore;

WorkerQueue make_worker_queue(std::size_t capacity) {
  auto core = std::make_shared<WorkerQueueCore>(capacity);
  return WorkerQueue{WorkerSender(core), WorkerReceiver(core)};
}

// ---- sender ----

WorkerSender::WorkerSender(std::shared_ptr<WorkerQueueCore> core) : core_(std::move(core)) {}

WorkerSender::WorkerSender(const WorkerSender& other) : core_(other.core_) {
  if (core_) {
    std::lock_guard guard(core_->lock);
    ++core_->senders;
  }
}

WorkerSender& WorkerSender::operator=(const WorkerSender& other) {
  if (this != &other) {
    // Copying first and then moving in raises the new core's count before the old one is released.
    WorkerSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

WorkerSender::WorkerSender(WorkerSender&& other) noexcept : core_(std::move(other.core_)) {}

WorkerSender& WorkerSender::operator=(WorkerSender&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

WorkerSender::~WorkerSender() {
  release();
}

void WorkerSender::release() {
  if (!core_) return;
  bool last = false;
  {
    std::lock_guard guard(core_->lock);
    last = --core_->senders == 0;
  }
  // Notified after unlocking; a waiting receiver's predicate then sees no senders and returns
  // closed once the queue is empty.
  if (last) core_->ready.notify_all();  // wakes a receiver waiting on a queue that is now closed
  core_.reset();
}

bool WorkerSender::try_send(WorkerCommand command) const {
  if (!core_) return false;
  {
    std::lock_guard guard(core_->lock);
    // A full queue refuses rather than waits: with capacity 2 and two commands queued, a third
    // try_send returns false and that command is dropped.
    if (!core_->receiver_alive || core_->items.size() >= core_->capacity) return false;
    core_->items.push_back(std::move(command));
  }
  core_->ready.notify_one();
  return true;
}

// ---- receiver ----

WorkerReceiver::WorkerReceiver(std::shared_ptr<WorkerQueueCore> core) : core_(std::move(core)) {}

WorkerReceiver& WorkerReceiver::operator=(WorkerReceiver&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

WorkerReceiver::~WorkerReceiver() {
  release();
}

void WorkerReceiver::release() {
  if (!core_) return;
  std::lock_guard guard(core_->lock);
  core_->receiver_alive = false;
  // Queued commands are destroyed here, and receiver_alive false makes every later try_send return
  // false.
  core_->items.clear();
}

namespace {

// Takes the front command, or tells why there is none. The caller holds the lock.
Received take_front(WorkerQueueCore& core) {
  if (!core.items.empty()) {
    Received out{Received::Kind::command, std::move(core.items.front())};
    core.items.pop_front();
    return out;
  }
  return Received{core.senders == 0 ? Received::Kind::closed : Received::Kind::empty, {}};
}

}  // namespace

Received WorkerReceiver::try_receive() {
  if (!core_) return Received{Received::Kind::closed, {}};
  std::lock_guard guard(core_->lock);
  return take_front(*core_);
}

Received WorkerReceiver::receive_for(std::chrono::milliseconds timeout) {
  if (!core_) return Received{Received::Kind::closed, {}};
  std::unique_lock guard(core_->lock);
  // The predicate guards against spurious wakeups; on timeout with nothing queued, take_front
  // answers empty, or closed when no sender is left.
  core_->ready.wait_for(guard, timeout,
                        [&] { return !core_->items.empty() || core_->senders == 0; });
  return take_front(*core_);
}

}  // namespace quorvel
