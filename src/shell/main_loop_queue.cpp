#include "shell/main_loop_queue.h"

#include <glib.h>

namespace quorvel::shell {
namespace {

// Keeps the queue alive while a drain is scheduled.
struct DrainHandle {
  std::shared_ptr<MainLoopQueue> queue;
};

}  // namespace

std::shared_ptr<MainLoopQueue> MainLoopQueue::create(GMainContext* context) {
  return std::shared_ptr<MainLoopQueue>(new MainLoopQueue(context));
}

MainLoopQueue::MainLoopQueue(GMainContext* context)
    : context_(context ? g_main_context_ref(context)
                       : g_main_context_ref(g_main_context_default())) {}

MainLoopQueue::~MainLoopQueue() {
  g_main_context_unref(context_);
}

void MainLoopQueue::post(std::function<void()> job) {
  std::lock_guard guard(lock_);
  last_owner_ = nullptr;
  push_locked(std::move(job));
}

void MainLoopQueue::post_or_extend(const void* owner, const std::function<void()>& extend,
                                   const std::function<std::function<void()>()>& make) {
  std::lock_guard guard(lock_);
  if (owner != nullptr && last_owner_ == owner && !jobs_.empty()) {
    extend();
    return;
  }
  push_locked(make());
  last_owner_ = owner;
}

void MainLoopQueue::push_locked(std::function<void()> job) {
  jobs_.push_back(std::move(job));
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  // One idle source per batch: it drains everything queued so far, in order.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  auto handle = std::make_unique<DrainHandle>(DrainHandle{shared_from_this()});
  g_source_set_callback(source, &MainLoopQueue::drain, handle.release(), [](gpointer handle) {
    std::unique_ptr<DrainHandle>(static_cast<DrainHandle*>(handle));
  });
  g_source_attach(source, context_);
  g_source_unref(source);
}

int MainLoopQueue::drain(void* data) {
  MainLoopQueue& self = *static_cast<DrainHandle*>(data)->queue;
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(self.lock_);
    batch.swap(self.jobs_);
    self.drain_scheduled_ = false;
    self.last_owner_ = nullptr;
  }
  // Jobs posted while this batch runs go into the next drain, after this batch.
  for (auto& job : batch) job();
  return G_SOURCE_REMOVE;
}

}  // namespace quorvel::shell
