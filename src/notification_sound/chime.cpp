/*
 * Synthesises the two-note chime into a zero-filled 16-bit buffer and wraps it in a RIFF/WAVE
 * image, either once or twice with a silent gap between. synthesize_chime calls write_note for
 * each entry of kNotes, and build_chime_image frames the result with the put_* writers. play_chime
 * builds the image and hands it to SoundOutput::play_wave. It clears the shared playing flag
 * through a FlagRelease guard as it leaves.
 */
#include "notification_sound/chime.h"

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

constexpr double kTwoPi = 6.283185307179586;

struct Note {
  std::size_t first_sample;
  double duration;   // seconds
  double frequency;  // Hz
};

// Note 1 covers 0.36 s × 48000 = 17,280 samples, which leaves 1,920 silent samples (40 ms) before
// sample 19,200. Note 2 covers 0.6 s × 48000 = 28,800 samples and ends exactly at 48,000, the end
// of the buffer. Each first_sample plus its count must stay within kChimeSamples, because
// write_note indexes without bounds checks.
constexpr Note kNotes[] = {{0, 0.36, 1046.5}, {19200, 0.6, 784.0}};

// Writes one note into the buffer, sample by sample, in double precision. The order of the
// operations is fixed so that every build produces the same samples.
void write_note(std::vector<std::int16_t>& buffer, const Note& note, double level) {
  const double d = note.duration;
  const auto count = static_cast<std::size_t>(d * kChimeSampleRate);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kChimeSampleRate;
    const double phase = (note.frequency * kTwoPi) * t;
    // Dividing by 1.38, the sum of the three partials' amplitudes (1 + 0.28 + 0.1), keeps tone
    // within −1..1.
    const double tone =
        (std::sin(phase + phase) * 0.28 + std::sin(phase) + std::sin(phase * 3) * 0.1) / 1.38;
    // Linear fade-in over the first 8 ms and fade-out over the last 25 ms, each capped at 1.
    const double attack = std::min(t / 0.008, 1.0);
    const double release = std::min((d - t) / 0.025, 1.0);
    // Exponential decay that reaches e^−3.2, about 4% of the start, at the note's end whatever its
    // duration.
    const double decay = std::exp((t * -3.2) / d);
    double value = decay * (release * attack);
    value = value * tone;
    value = value * 0.9;
    value = value * 32767;
    value = value * level;
    value = value / 100;
    // At level 100 the peak is at most 0.9 × 32767 ≈ 29,490, so the clamp only guards the int16
    // conversion.
    const double rounded = std::clamp(std::round(value), -32768.0, 32767.0);
    buffer[note.first_sample + i] = static_cast<std::int16_t>(rounded);
  }
}

// Little-endian, low byte first, as WAVE fields are stored; put_u32 does the same over four bytes.
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Takes a four-character string literal and copies only those four characters, leaving out its
// terminating null.
void put_tag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  out.insert(out.end(), tag, tag + 4);
}

// Grows the image once, then writes each sample low byte first. The cast to uint16 keeps the
// two's-complement bits, so −1 becomes the bytes ff ff.
void put_samples(std::vector<std::uint8_t>& out, const std::vector<std::int16_t>& samples) {
  std::size_t at = out.size();
  out.resize(at + samples.size() * 2);
  for (std::int16_t s : samples) {
    const auto v = static_cast<std::uint16_t>(s);
    out[at++] = static_cast<std::uint8_t>(v & 0xff);
    out[at++] = static_cast<std::uint8_t>(v >> 8);
  }
}

// Stores false in the flag when the job leaves its scope, however it leaves.
class FlagRelease {
 public:
  explicit FlagRelease(std::atomic<bool>& flag) : flag_(flag) {}
  ~FlagRelease() { flag_.store(false); }
  // Not copyable, so exactly one guard stores false for each claim of the flag.
  FlagRelease(const FlagRelease&) = delete;
  FlagRelease& operator=(const FlagRelease&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

std::vector<std::int16_t> synthesize_chime(std::uint8_t volume) {
  // Caps the level, e.g. volume 255 plays as 100; level 0 multiplies every sample to zero, giving
  // a silent buffer.
  const double level = std::min<int>(volume, 100);
  std::vector<std::int16_t> buffer(kChimeSamples, 0);
  for (const Note& note : kNotes) write_note(buffer, note, level);
  return buffer;
}

std::vector<std::uint8_t> build_chime_image(std::uint8_t volume, SoundStyle style) {
  std::vector<std::int16_t> chime = synthesize_chime(volume);
  const std::size_t chimes = style == SoundStyle::strong ? 2 : 1;
  const std::size_t gap = style == SoundStyle::strong ? kStrongGapSamples : 0;
  // Double style: 48,000 samples × 2 bytes = 96,000 data bytes. Strong style: (2 × 48,000 + 7,680)
  // × 2 = 207,360 bytes.
  const auto data_size = static_cast<std::uint32_t>((chimes * kChimeSamples + gap) * 2);

  std::vector<std::uint8_t> image;
  image.reserve(kWaveHeaderBytes + data_size);
  put_tag(image, "RIFF");
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  put_u32(image, data_size + 36);
  put_tag(image, "WAVE");
  put_tag(image, "fmt ");
  put_u32(image, 16);                    // format chunk size
  put_u16(image, 1);                     // PCM
  put_u16(image, 1);                     // one channel
  put_u32(image, kChimeSampleRate);      // samples per second
  put_u32(image, kChimeSampleRate * 2);  // bytes per second
  put_u16(image, 2);                     // bytes per sample frame
  put_u16(image, 16);                    // bits per sample
  put_tag(image, "data");
  put_u32(image, data_size);
  put_samples(image, chime);
  if (style == SoundStyle::strong) {
    // The gap is 7,680 zero samples, i.e. 15,360 zero bytes, between two copies of the same
    // buffer.
    image.insert(image.end(), gap * 2, 0);
    put_samples(image, chime);
  }
  return image;
}

std::optional<std::string> play_chime(std::uint8_t volume, SoundStyle style,
                                      std::atomic<bool>& playing, SoundOutput& output) {
  FlagRelease release(playing);  // declared first: runs after the image is freed
  std::vector<std::uint8_t> image = build_chime_image(volume, style);
  const bool played = output.play_wave(image);
  // Swapping with an empty vector frees the image's storage at once, before the answer is built,
  // rather than at scope end.
  std::vector<std::uint8_t>().swap(image);
  if (!played) return std::string(kChimePlaybackFailed);
  return std::nullopt;
}

}  // namespace quorvel
