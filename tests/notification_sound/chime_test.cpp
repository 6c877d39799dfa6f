#include "notification_sound/chime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace quorvel {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::int16_t sample_at(const std::vector<std::uint8_t>& image, std::size_t index) {
  return static_cast<std::int16_t>(u16_at(image, kWaveHeaderBytes + 2 * index));
}

// FNV-1a, 64 bits: a fingerprint of the whole image.
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}

// Known images, from an independent implementation of the synthesis in another language.
struct KnownImage {
  std::uint8_t volume;
  SoundStyle style;
  std::size_t size;
  std::uint32_t riff_size;
  std::int16_t peak;  // the sample of largest magnitude, in the second note
  std::uint64_t fingerprint;
};

const KnownImage kKnownImages[] = {
    {100, SoundStyle::double_chime, 96044, 96036, -22635, 0xf66730963c8e876eULL},
    {100, SoundStyle::strong, 207404, 207396, -22635, 0x0a1cb5c0a135d9d3ULL},
    {80, SoundStyle::double_chime, 96044, 96036, -18108, 0x6820d0fddbc09b0bULL},
    {80, SoundStyle::strong, 207404, 207396, -18108, 0x86653a68ff312d23ULL},
    {1, SoundStyle::double_chime, 96044, 96036, -226, 0xbe16ce7ed4a83ffcULL},
};

TEST(ChimeImage, MatchesKnownImages) {
  for (const KnownImage& known : kKnownImages) {
    SCOPED_TRACE(testing::Message() << "volume " << int{known.volume} << " strong "
                                    << (known.style == SoundStyle::strong));
    const std::vector<std::uint8_t> image = build_chime_image(known.volume, known.style);
    ASSERT_EQ(image.size(), known.size);
    EXPECT_EQ(u32_at(image, 4), known.riff_size);
    EXPECT_EQ(u32_at(image, 40), known.size - kWaveHeaderBytes);
    EXPECT_EQ(fnv1a(image), known.fingerprint);

    const std::size_t samples = (image.size() - kWaveHeaderBytes) / 2;
    std::int16_t peak = 0;
    for (std::size_t i = 0; i < samples; ++i) {
      const std::int16_t s = sample_at(image, i);
      if (std::abs(s) > std::abs(peak)) peak = s;
    }
    EXPECT_EQ(peak, known.peak);
  }
}

TEST(ChimeImage, HeaderDescribes48kHzMono16BitPcm) {
  const std::vector<std::uint8_t> image = build_chime_image(100, SoundStyle::double_chime);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(image.begin() + 8, image.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(image, 16), 16u);
  EXPECT_EQ(u16_at(image, 20), 1u);
  EXPECT_EQ(u16_at(image, 22), 1u);
  EXPECT_EQ(u32_at(image, 24), 48000u);
  EXPECT_EQ(u32_at(image, 28), 96000u);
  EXPECT_EQ(u16_at(image, 32), 2u);
  EXPECT_EQ(u16_at(image, 34), 16u);
  EXPECT_EQ(std::string(image.begin() + 36, image.begin() + 40), "data");
}

TEST(ChimeImage, SilenceBetweenNotesAndBetweenChimes) {
  const std::vector<std::uint8_t> image = build_chime_image(100, SoundStyle::strong);
  auto all_zero = [&](std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) {
      if (sample_at(image, i) != 0) return false;
    }
    return true;
  };
  // Between the two notes of each chime: samples 17,280 to 19,199.
  EXPECT_TRUE(all_zero(17280, 19200));
  EXPECT_TRUE(all_zero(55680 + 17280, 55680 + 19200));
  // The 0.16 s gap of "strong": bytes 96,044 to 111,403 of the image.
  EXPECT_TRUE(std::all_of(image.begin() + 96044, image.begin() + 111404,
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_NE(sample_at(image, 48000 - 100), 0);  // the note runs up to the gap
  // Both copies of the chime are the same samples.
  EXPECT_TRUE(std::equal(image.begin() + 44, image.begin() + 96044, image.begin() + 111404));
}

TEST(ChimeSynthesis, NotesStartAtZeroAndFadeOut) {
  const std::vector<std::int16_t> chime = synthesize_chime(100);
  ASSERT_EQ(chime.size(), kChimeSamples);
  EXPECT_EQ(chime[0], 0);                // attack is 0 at t = 0
  EXPECT_EQ(chime[19200], 0);            // second note, first sample
  EXPECT_LE(std::abs(chime[17279]), 2);  // release near 0 at each note's end
  EXPECT_LE(std::abs(chime[47999]), 2);
  EXPECT_NE(chime[17278], 0);  // the first note runs to sample 17,279
}

TEST(ChimeSynthesis, SameInputSameBytesAndVolumeAbove100PlaysAs100) {
  EXPECT_EQ(build_chime_image(37, SoundStyle::strong), build_chime_image(37, SoundStyle::strong));
  EXPECT_EQ(synthesize_chime(255), synthesize_chime(100));
}

}  // namespace
}  // namespace quorvel
