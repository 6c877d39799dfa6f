// The alert chime: two notes synthesised afresh for every playback, wrapped in a RIFF/WAVE image
// in memory and played synchronously. The output depends only on the volume and the style.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notification_sound/sound_output.h"
#include "notification_sound/sound_style.h"

namespace quorvel {

inline constexpr int kChimeSampleRate = 48000;
inline constexpr std::size_t kChimeSamples = 48000;  // one second, mono
inline constexpr std::size_t kWaveHeaderBytes = 44;
// Silence between the two chimes of the "strong" style: 0.16 s.
inline constexpr std::size_t kStrongGapSamples = 7680;

inline constexpr std::string_view kChimePlaybackFailed =
    "提示音播放失败，请检查电脑音量与输出设备。";

// The chime buffer at `volume` (levels above 100 play as 100): note 1 (1046.5 Hz, 0.36 s) from
// sample 0, 40 ms of silence, note 2 (784 Hz, 0.6 s) from sample 19,200 to the end.
std::vector<std::int16_t> synthesize_chime(std::uint8_t volume);

// The WAVE image of a style: the 44-byte header, then the chime once ("double") or the chime, the
// gap and the chime again ("strong"). Samples are 16-bit little-endian, 48 kHz mono.
std::vector<std::uint8_t> build_chime_image(std::uint8_t volume, SoundStyle style);

// The chime job: builds the image, plays it on `output` to its end, releases the image and then
// stores false in `playing` (also when something throws on the way). Answers nullopt on success,
// else kChimePlaybackFailed.
std::optional<std::string> play_chime(std::uint8_t volume, SoundStyle style,
                                      std::atomic<bool>& playing, SoundOutput& output);

}  // namespace quorvel
