// Desktop notifications on Linux: libnotify talking to the session's notification daemon, as the
// application "com.quorvel.hedge.preview". Daemons read the body as markup, so it is escaped and
// service data such as team names is shown as it is; the title is plain text to every daemon
// (they escape it themselves), so it is sent unchanged.
#pragma once

#include <mutex>
#include <string>

#include "notifications/notifier.h"

namespace quorvel {

inline constexpr char kNotificationAppId[] = "com.quorvel.hedge.preview";

class DesktopNotifier : public Notifier {
 public:
  bool show(const std::string& title, const std::string& body) override;

 private:
  std::mutex mutex_;  // libnotify's shared connection state is not thread-safe
};

// The text with &, <, >, ' and " written as markup entities.
std::string escape_markup(const std::string& text);

}  // namespace quorvel
