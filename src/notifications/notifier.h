// Notifier: the desktop's notification facility as the alert command needs it. Implemented by the
// platform layer (libnotify on Linux); tests replace it with fakes.
#pragma once

#include <string>

namespace quorvel {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows one notification with a plain-text title and body (the implementation makes sure no
  // part of them is read as markup). Answers whether the desktop accepted it. May block briefly.
  virtual bool show(const std::string& title, const std::string& body) = 0;
};

}  // namespace quorvel
