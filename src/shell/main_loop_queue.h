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

  // For producers of many small items (events to the page): when the last job waiting was posted
  // by this call with the same `owner`, `extend` adds the item to that job and nothing new is
  // posted; otherwise the job that `make` answers is posted. Both run under the queue's lock.
  // An item joins only the run of items posted right before it, so the order of everything
  // posted is kept, and a job that has started running takes no more items.
  void post_or_extend(const void* owner, const std::function<void()>& extend,
                      const std::function<std::function<void()>()>& make);

 private:
  explicit MainLoopQueue(GMainContext* context);
  static int drain(void* self);  // GSourceFunc

  GMainContext* context_;
  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
  bool drain_scheduled_ = false;
  const void* last_owner_ = nullptr;  // owner of the last job waiting, if it can be extended
  void push_locked(std::function<void()> job);
  std::shared_ptr<MainLoopQueue> keep_alive_;  // set while a drain is scheduled
};

}  // namespace quorvel::shell
