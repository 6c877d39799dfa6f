// The runtime's two pools keep running when a task or a job throws: an exception out of a pool
// thread would end the whole program.
#include "main/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, AThrowingTaskOrJobLeavesThePoolsWorking) {
  Runtime runtime(1, 1);  // one thread each: a thread lost to the throw would leave none
  runtime.spawn([] { throw std::runtime_error("task"); });
  runtime.spawn_blocking([] { throw std::bad_alloc(); });
  runtime.spawn([] { throw 7; });

  std::promise<void> task_ran;
  std::promise<void> job_ran;
  runtime.spawn([&] { task_ran.set_value(); });
  runtime.spawn_blocking([&] { job_ran.set_value(); });
  EXPECT_EQ(task_ran.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(job_ran.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace quorvel
