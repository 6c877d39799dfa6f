// A SoundOutput for unit tests: records every image it is asked to play and, when gated, holds
// each playback until the test opens the gate, so a test can act while a chime "plays".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "notification_sound/sound_output.h"

namespace quorvel::testing {

class FakeSoundOutput : public SoundOutput {
 public:
  enum class Outcome { played, fails, throws };

  explicit FakeSoundOutput(Outcome outcome = Outcome::played, bool gated = false)
      : outcome_(outcome), gate_open_(!gated) {}

  bool play_wave(std::span<const std::uint8_t> image) override {
    std::unique_lock lock(mutex_);
    images_.emplace_back(image.begin(), image.end());
    changed_.notify_all();
    changed_.wait(lock, [&] { return gate_open_; });
    if (outcome_ == Outcome::throws) throw std::runtime_error("sound device vanished");
    return outcome_ == Outcome::played;
  }

  void open_gate() {
    std::lock_guard lock(mutex_);
    gate_open_ = true;
    changed_.notify_all();
  }

  // Waits (up to 5 s) until `count` playbacks have started.
  bool wait_for_plays(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return images_.size() >= count; });
  }

  std::vector<std::vector<std::uint8_t>> images() {
    std::lock_guard lock(mutex_);
    return images_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Outcome outcome_;
  bool gate_open_;
  std::vector<std::vector<std::uint8_t>> images_;
};

}  // namespace quorvel::testing
