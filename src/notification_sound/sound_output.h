// SoundOutput: the desktop's sound output as the chime job needs it. Implemented by the platform
// layer (PulseAudio on Linux); tests replace it with fakes.
#pragma once

#include <cstdint>
#include <span>

namespace quorvel {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // Plays a RIFF/WAVE image of 16-bit PCM and returns once it has been played to its end. Answers
  // false when it could not be played. Blocks for the length of the sound.
  virtual bool play_wave(std::span<const std::uint8_t> image) = 0;
};

}  // namespace quorvel
