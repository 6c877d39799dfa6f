#include "main/runtime.h"

#include <boost/asio/post.hpp>

namespace quorvel {

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads) {}

Runtime::~Runtime() {
  tasks_.join();
  blocking_.join();
}

void Runtime::spawn(std::function<void()> task) {
  boost::asio::post(tasks_, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> job) {
  boost::asio::post(blocking_, std::move(job));
}

}  // namespace quorvel
