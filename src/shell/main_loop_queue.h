// MainLoopQueue: one FIFO from any thread onto a GLib main context. Jobs run on the context's
// thread in the order they were posted, whichever thread posted them; a job posted from the
// context's own thread also waits its turn (it never jumps ahead of earlier jobs).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

typedef struct _GMainContext GMainContext;

namespace quorvel::shell {

class MainLoopQueue : public std::enable_shared_from_this<MainLoopQueue> {
 public:
  // `context` null means the default main context (the GTK main loop's).
  static std::shared_ptr<MainLoopQueue> create(GMainContext* context = nullptr);
  ~MainLoopQueue();

  void post(std::function<void()> job);

 private:
  explicit MainLoopQueue(GMainContext* context);
  static int drain(void* self);  // GSourceFunc

  GMainContext* context_;
  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
  bool drain_scheduled_ = false;
  std::shared_ptr<MainLoopQueue> keep_alive_;  // set while a drain is scheduled
};

}  // namespace quorvel::shell
