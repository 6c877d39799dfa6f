// The sound output on Linux: plays WAVE images on the session's PulseAudio server (or PipeWire's
// PulseAudio service) through libpulse-simple, and returns once the server has played them out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "notification_sound/sound_output.h"

namespace quorvel {

// The parts of a RIFF/WAVE image of 16-bit PCM that playback needs.
struct PcmWave {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::span<const std::uint8_t> data;
};

// Reads the "fmt " and "data" chunks; answers nullopt for anything but 16-bit PCM.
std::optional<PcmWave> parse_pcm_wave(std::span<const std::uint8_t> image);

class PulseSoundOutput : public SoundOutput {
 public:
  // Connects for every playback (to $PULSE_SERVER, else the session's default server).
  bool play_wave(std::span<const std::uint8_t> image) override;
};

}  // namespace quorvel
