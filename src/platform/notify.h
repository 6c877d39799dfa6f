// Desktop notifications on Linux: libnotify talking to the session's notification daemon, as the
// application "com.quorvel.hedge.preview". Daemons read the body as markup, so it is escaped and
// service data such as team names is shown as it is; the title is plain text to every daemon
// (they escape it themselves), so it is sent unchanged.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "notifications/notifier.h"

namespace quorvel {

inline constexpr char kNotificationAppId[] = "com.quorvel.hedge.preview";

class DesktopNotifier : public Notifier {
 public:
  // How long a call waits for another one still talking to the daemon before it gives up.
  static constexpr std::chrono::seconds kTurnWait{3};

  // False when the daemon refused or could not be reached, or while another call has been
  // waiting on a stalled daemon for longer than kTurnWait.
  bool show(const std::string& title, const std::string& body) override;

 private:
  bool take_turn();  // false after kTurnWait
  void end_turn();

  // libnotify's shared connection state is not thread-safe: one call at a time. libnotify waits
  // up to D-Bus's 25 s for a reply, so a stalled daemon holds one caller, never a queue of them.
  // A flag under a plain mutex rather than std::timed_mutex: libstdc++ locks a timed mutex with
  // pthread_mutex_clocklock, which ThreadSanitizer does not see, so the tsan build would report
  // every call.
  std::mutex turn_mutex_;
  std::condition_variable turn_free_;
  bool talking_ = false;
};

// The text with &, <, >, ' and " written as markup entities.
std::string escape_markup(const std::string& text);

}  // namespace quorvel
