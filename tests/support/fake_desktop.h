// Fakes of the window's attention request and of the notification facility, for unit tests of
// the alert commands: each answers a fixed result and counts or records what it was asked.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "main/app_handle.h"
#include "notifications/notifier.h"

namespace quorvel::testing {

class FakeWindow : public WindowAttention {
 public:
  explicit FakeWindow(bool works) : works_(works) {}
  bool request_attention() override {
    ++requests;
    return works_;
  }
  std::atomic<int> requests{0};

 private:
  bool works_;
};

class FakeNotifier : public Notifier {
 public:
  explicit FakeNotifier(bool works) : works_(works) {}
  bool show(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(title, body);
    return works_;
  }
  std::vector<std::pair<std::string, std::string>> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  bool works_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> shown_;
};

}  // namespace quorvel::testing
