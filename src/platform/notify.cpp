#include "platform/notify.h"

#include <libnotify/notify.h>

#include <memory>

namespace quorvel {
namespace {

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

std::string escape_markup(const std::string& text) {
  std::unique_ptr<gchar, GFreeDeleter> escaped(
      g_markup_escape_text(text.data(), static_cast<gssize>(text.size())));
  return escaped.get();
}

bool DesktopNotifier::take_turn() {
  std::unique_lock lock(turn_mutex_);
  if (!turn_free_.wait_for(lock, kTurnWait, [this] { return !talking_; })) return false;
  talking_ = true;
  return true;
}

void DesktopNotifier::end_turn() {
  {
    std::lock_guard lock(turn_mutex_);
    talking_ = false;
  }
  turn_free_.notify_one();
}

bool DesktopNotifier::show(const std::string& title, const std::string& body) {
  if (!take_turn()) return false;
  struct TurnEnd {
    DesktopNotifier& self;
    ~TurnEnd() { self.end_turn(); }
  } turn_end{*this};
  if (!notify_is_initted() && !notify_init(kNotificationAppId)) return false;

  const std::string markup_body = escape_markup(body);
  std::unique_ptr<NotifyNotification, GObjectDeleter> notification(
      notify_notification_new(title.c_str(), markup_body.c_str(), nullptr));
  GError* raw_error = nullptr;
  const bool shown = notify_notification_show(notification.get(), &raw_error);
  std::unique_ptr<GError, GErrorDeleter> error(raw_error);
  // libnotify keeps its connection to the daemon it first met; after a failure (the daemon went
  // away, or was never there) start afresh so that a daemon started later is found.
  notification.reset();
  if (!shown) notify_uninit();
  return shown;
}

}  // namespace quorvel
