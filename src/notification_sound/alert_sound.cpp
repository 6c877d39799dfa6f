#include "notification_sound/alert_sound.h"

#include <exception>

#include "notification_sound/chime.h"

namespace quorvel {

std::atomic<bool> alert_sound_playing{false};

namespace {

// One chime job on the blocking pool. If the pool drops the job without running it, the
// destructor still releases the flag and reports the failure, so no caller waits forever and
// the flag never stays claimed.
class ChimeJob {
 public:
  ChimeJob(std::shared_ptr<SoundOutput> output, std::uint8_t volume, SoundStyle style,
           SoundDone done)
      : output_(std::move(output)), volume_(volume), style_(style), done_(std::move(done)) {}

  ~ChimeJob() {
    if (ran_) return;
    alert_sound_playing.store(false);
    done_(std::string(kChimeJobFailed));
  }

  void run() {
    ran_ = true;
    std::optional<std::string> failure;
    try {
      failure = play_chime(volume_, style_, alert_sound_playing, *output_);
    } catch (const std::exception&) {
      failure = std::string(kChimeJobFailed);  // play_chime released the flag on its way out
    }
    done_(std::move(failure));
  }

  ChimeJob(const ChimeJob&) = delete;
  ChimeJob& operator=(const ChimeJob&) = delete;

 private:
  std::shared_ptr<SoundOutput> output_;
  std::uint8_t volume_;
  SoundStyle style_;
  SoundDone done_;
  bool ran_ = false;
};

}  // namespace

void play_alert_sound(Runtime& runtime, std::shared_ptr<SoundOutput> output, std::uint8_t volume,
                      SoundStyle style, SoundDone done) {
  if (volume > 100) return done(std::string(kVolumeOutOfRange));
  if (volume == 0) return done(std::nullopt);
  if (!output) return done(std::string(kChimePlaybackFailed));  // no sound output at all

  bool idle = false;
  if (!alert_sound_playing.compare_exchange_strong(idle, true)) return done(std::nullopt);

  auto job = std::make_shared<ChimeJob>(std::move(output), volume, style, std::move(done));
  runtime.spawn_blocking([job] { job->run(); });
}

}  // namespace quorvel
