// play_alert_sound: the one sound routine of both alert commands. At most one chime plays at any
// moment in the process; a request made while one plays is dropped (not queued) and succeeds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "main/runtime.h"
#include "notification_sound/sound_output.h"
#include "notification_sound/sound_style.h"

namespace quorvel {

inline constexpr std::string_view kVolumeOutOfRange = "提示音量必须在 0–100 之间。";
inline constexpr std::string_view kChimeJobFailed = "提示音播放任务失败，请重试。";

// True exactly while one chime job is under way: claimed by play_alert_sound with one
// compare-and-swap, released by the job when it ends.
extern std::atomic<bool> alert_sound_playing;

// nullopt on success, else the text to show the user.
using SoundDone = std::function<void(std::optional<std::string> failure)>;

// Plays the chime for `volume` and `style` and calls `done` exactly once: at once on the calling
// thread when nothing is to be played (volume 0, another chime under way) or the volume is above
// 100; otherwise from the blocking pool after the sound has ended. A job that does not run to
// its end answers kChimeJobFailed; the flag is released in every case.
void play_alert_sound(Runtime& runtime, std::shared_ptr<SoundOutput> output, std::uint8_t volume,
                      SoundStyle style, SoundDone done);

}  // namespace quorvel
