#include "shell/main_loop_queue.h"

#include <glib.h>

namespace quorvel::shell {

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
  // The queue keeps itself alive until the drain has run. Only its address goes through GLib:
  // everything the two threads share stays behind lock_, where ThreadSanitizer sees the order
  // (GLib's own locking, which hands the source over, is invisible to it).
  keep_alive_ = shared_from_this();
  // One idle source per batch: it drains everything queued so far, in order.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &MainLoopQueue::drain, this, nullptr);
  g_source_attach(source, context_);
  g_source_unref(source);
}

int MainLoopQueue::drain(void* data) {
  MainLoopQueue& self = *static_cast<MainLoopQueue*>(data);
  std::shared_ptr<MainLoopQueue> keep_alive;  // released after this batch has run
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard guard(self.lock_);
    batch.swap(self.jobs_);
    self.drain_scheduled_ = false;
    self.last_owner_ = nullptr;
    keep_alive = std::move(self.keep_alive_);
  }
  // Jobs posted while this batch runs go into the next drain, after this batch.
  for (auto& job : batch) job();
  return G_SOURCE_REMOVE;
}

}  // namespace quorvel::shell
