// The asynchronous runtime: one pool runs command tasks, a second one runs blocking jobs (files,
// key store, HTTP waits, sound). A task never blocks; it hands blocking work to spawn_blocking.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <functional>

namespace quorvel {

class Runtime {
 public:
  // The blocking pool is large: account jobs may park on the account lock while others run.
  explicit Runtime(std::size_t task_threads = 4, std::size_t blocking_threads = 32);
  ~Runtime();  // waits for queued work to finish
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // An exception out of a task or a job is logged; the pool goes on.
  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> job);

 private:
  boost::asio::thread_pool tasks_;
  boost::asio::thread_pool blocking_;
};

}  // namespace quorvel
