/*
 * Checks MainLoopQueue, which runs jobs posted from any thread on the thread that iterates a given
 * GLib main context. Jobs run in posting order, and a job posted from a running job waits behind
 * those already queued. post_or_extend merges consecutive items from one producer into a single
 * job. A queue with a drain pending stays alive after its owner drops it.
 */
#include "shell/main_loop_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::shell {
namespace {

// A private main context run by this test's thread, standing in for the GTK main loop.
struct Loop {
  GMainContext* context = g_main_context_new();
  ~Loop() { g_main_context_unref(context); }
  // Each iteration blocks until a source is ready, so this returns only once done holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) g_main_context_iteration(context, TRUE);
  }
};

TEST(MainLoopQueue, KeepsTheOrderOfEachThreadAndRunsOnTheLoopThread) {
  Loop loop;
  auto queue = MainLoopQueue::create(loop.context);
  constexpr int threads = 4, per_thread = 2000;
  std::vector<std::vector<int>> seen(threads);
  int total = 0;
  std::thread::id ran_on;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int n = 0; n < per_thread; ++n)
        queue->post([&, t, n] {
          seen[t].push_back(n);
          ++total;
          ran_on = std::this_thread::get_id();
        });
    });
  }
  loop.run_until([&] { return total == threads * per_thread; });
  for (auto& worker : workers) worker.join();
  // Only each thread's own order is checked; how the threads interleave is left free.
  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(per_thread));
    for (int n = 0; n < per_thread; ++n) ASSERT_EQ(seen[t][n], n);
  }
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(MainLoopQueue, AJobPostedFromTheLoopWaitsBehindEarlierJobs) {
  Loop loop;
  auto queue = MainLoopQueue::create(loop.context);
  std::vector<std::string> order;
  queue->post([&] {
    order.push_back("first");
    queue->post([&] { order.push_back("posted by first"); });
  });
  queue->post([&] { order.push_back("second"); });
  loop.run_until([&] { return order.size() == 3; });
  // The nested job is queued behind "second", which was posted before "first" ran.
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "posted by first"}));
}

// A producer that merges its items into runs, as the page's events do.
struct Runs {
  std::shared_ptr<MainLoopQueue> queue;
  std::vector<std::string>& order;
  std::shared_ptr<std::vector<std::string>> open;
  void add(const std::string& item) {
    // Keyed by this: extend adds the item to the open run's vector, while make starts a new vector
    // and returns the job that joins it when run.
    queue->post_or_extend(
        this, [&] { open->push_back(item); },
        [&]() -> std::function<void()> {
          open = std::make_shared<std::vector<std::string>>(std::vector<std::string>{item});
          // The job holds its own reference to its run, so replacing open for a later run leaves
          // this one intact.
          return [this, run = open] {
            std::string joined;
            for (const auto& i : *run) joined += i;
            order.push_back(joined);
          };
        });
  }
};

TEST(MainLoopQueue, MergesARunOfItemsButNeverAcrossOtherJobsOrARunningJob) {
  Loop loop;
  auto queue = MainLoopQueue::create(loop.context);
  std::vector<std::string> order;
  Runs runs{queue, order, nullptr};
  runs.add("a");
  runs.add("b");
  queue->post([&] {
    order.push_back("job");
    runs.add("e");  // the run before this job has started: a new run after it
  });
  runs.add("c");
  runs.add("d");
  // Run what is due without blocking, so that a lost item fails rather than hangs.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(loop.context, FALSE);
  // a and b merge into "ab"; the job splits c and d into their own run; e, added while the job
  // runs, does not join the waiting cd run and comes last alone.
  EXPECT_EQ(order, (std::vector<std::string>{"ab", "job", "cd", "e"}));
}

TEST(MainLoopQueue, APendingDrainKeepsTheQueueAfterItsOwnerLetGo) {
  Loop loop;
  auto queue = MainLoopQueue::create(loop.context);
  std::weak_ptr<MainLoopQueue> watch = queue;
  int ran = 0;
  queue->post([&] { ++ran; });
  queue.reset();
  // The pending drain holds the queue after the test's reference is gone, and lets it go once it
  // has run.
  EXPECT_FALSE(watch.expired()) << "kept for the drain";
  loop.run_until([&] { return ran == 1; });
  EXPECT_TRUE(watch.expired()) << "let go once drained";
}

}  // namespace
}  // namespace quorvel::shell
