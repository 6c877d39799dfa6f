/*
 * Reads a WAVE image in memory down to its 16-bit PCM format and sample bytes, then plays those
 * bytes on a new libpulse-simple stream and blocks until the server has drained them.
 * parse_pcm_wave walks the RIFF chunks with small little-endian readers. play_wave turns the
 * result into a sample spec and writes the samples in one call, and the stream is freed on every
 * return.
 */
#include "platform/sound_out.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <memory>

namespace quorvel {
namespace {

// Little-endian: the bytes 0x44 0xAC 0x00 0x00 give 44100.
std::uint32_t read_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t read_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

bool tag_at(std::span<const std::uint8_t> b, std::size_t at, const char (&tag)[5]) {
  return b.size() >= at + 4 && std::equal(tag, tag + 4, b.begin() + at);
}

struct SimpleCloser {
  void operator()(pa_simple* s) const { pa_simple_free(s); }
};

}  // namespace

std::optional<PcmWave> parse_pcm_wave(std::span<const std::uint8_t> image) {
  if (!tag_at(image, 0, "RIFF") || !tag_at(image, 8, "WAVE")) return std::nullopt;
  std::optional<PcmWave> wave;
  bool have_format = false;
  // Chunks follow the 12-byte RIFF header: a 4-byte tag, a 4-byte size, the body, padded to even.
  for (std::size_t at = 12; at + 8 <= image.size();) {
    const std::uint32_t size = read_u32(image, at + 4);
    const std::size_t body = at + 8;
    // Written as a difference so that a huge size cannot wrap the sum; body never passes the
    // image's size because the loop keeps at + 8 within it.
    if (size > image.size() - body) return std::nullopt;
    if (tag_at(image, at, "fmt ")) {
      // Format 1 is PCM; channels sit at offset 2, the sample rate at 4 and the bits per sample at
      // 14. A later fmt chunk replaces an earlier one.
      if (size < 16 || read_u16(image, body) != 1 || read_u16(image, body + 14) != 16) {
        return std::nullopt;  // only 16-bit PCM
      }
      wave = PcmWave{read_u32(image, body + 4), read_u16(image, body + 2), {}};
      have_format = true;
    } else if (tag_at(image, at, "data")) {
      if (!have_format) return std::nullopt;
      // The span points into the image, which must outlive the result; chunks after the first data
      // chunk are never read.
      wave->data = image.subspan(body, size);
      if (wave->channels == 0 || wave->sample_rate == 0) return std::nullopt;
      return wave;
    }
    // An odd size skips a pad byte: a 3-byte body moves on by 4.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

bool PulseSoundOutput::play_wave(std::span<const std::uint8_t> image) {
  const std::optional<PcmWave> wave = parse_pcm_wave(image);
  // spec.channels is only 8 bits wide, so PulseAudio's channel limit is checked first.
  if (!wave || wave->channels > PA_CHANNELS_MAX) return false;

  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = wave->sample_rate;
  spec.channels = static_cast<std::uint8_t>(wave->channels);
  int error = 0;
  std::unique_ptr<pa_simple, SimpleCloser> stream(
      pa_simple_new(nullptr, "Quorvel", PA_STREAM_PLAYBACK, nullptr, "alert chime", &spec, nullptr,
                    nullptr, &error));
  if (!stream) return false;
  if (pa_simple_write(stream.get(), wave->data.data(), wave->data.size(), &error) < 0) return false;
  // Returns once the server has played everything written: the chime has been heard to its end.
  return pa_simple_drain(stream.get(), &error) >= 0;
}

}  // namespace quorvel
