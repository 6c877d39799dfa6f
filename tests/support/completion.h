// Completion<T>: catches a value handed to a callback on any thread, so that a test can wait for
// it (with a time limit) or check that it has not come yet.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace quorvel::testing {

template <class T>
class Completion {
 public:
  Completion() : future_(promise_->get_future()) {}

  // The callback to hand to the code under test; it must be called once.
  std::function<void(T)> callback() {
    return [promise = promise_](T value) { promise->set_value(std::move(value)); };
  }

  bool done() { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

  // The value, or `on_timeout` when none came within `limit`.
  T wait_or(T on_timeout, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (future_.wait_for(limit) != std::future_status::ready) return on_timeout;
    return future_.get();
  }

 private:
  std::shared_ptr<std::promise<T>> promise_ = std::make_shared<std::promise<T>>();
  std::future<T> future_;
};

}  // namespace quorvel::testing
