#include "main/runtime.h"

#include <boost/asio/post.hpp>
#include <cstdio>
#include <exception>

namespace quorvel {

Runtime::Runtime(std::size_t task_threads, std::size_t blocking_threads)
    : tasks_(task_threads), blocking_(blocking_threads) {}

Runtime::~Runtime() {
  tasks_.join();
  blocking_.join();
}

namespace {

// An exception out of a pool thread would end the program. Work that fails this way has already
// lost its answer (a command's reply channel answers its default when dropped), so it is logged
// and the thread goes on with the next piece of work.
std::function<void()> guarded(std::function<void()> work, const char* pool) {
  return [work = std::move(work), pool] {
    try {
      work();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "quorvel: a %s failed: %s\n", pool, failure.what());
    } catch (...) {
      std::fprintf(stderr, "quorvel: a %s failed with an unknown exception\n", pool);
    }
  };
}

}  // namespace

void Runtime::spawn(std::function<void()> task) {
  boost::asio::post(tasks_, guarded(std::move(task), "task"));
}

void Runtime::spawn_blocking(std::function<void()> job) {
  boost::asio::post(blocking_, guarded(std::move(job), "blocking job"));
}

}  // namespace quorvel
