/*
 * Tests parse_pcm_wave on chime images. A valid image yields its rate, its channel count and a
 * data view into the image itself, while damaged or unsupported images yield nothing. put_u32
 * overwrites a little-endian 32-bit field so that a size can be corrupted in place.
 */
#include "platform/sound_out.h"

#include <gtest/gtest.h>

#include "notification_sound/chime.h"

namespace quorvel {
namespace {

void put_u32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(PcmWave, ReadsTheChimeImage) {
  const std::vector<std::uint8_t> image = build_chime_image(50, SoundStyle::strong);
  const std::optional<PcmWave> wave = parse_pcm_wave(image);
  ASSERT_TRUE(wave);
  EXPECT_EQ(wave->sample_rate, 48000u);
  EXPECT_EQ(wave->channels, 1u);
  // The data span points into the caller's buffer right after the 44-byte header, so the image
  // must outlive the returned PcmWave.
  EXPECT_EQ(wave->data.data(), image.data() + 44);
  EXPECT_EQ(wave->data.size(), 207360u);
}

TEST(PcmWave, RefusesImagesItCannotPlay) {
  const std::vector<std::uint8_t> good = build_chime_image(50, SoundStyle::double_chime);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> image;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only, cut", {good.begin(), good.begin() + 40}});
  auto not_riff = good;
  not_riff[0] = 'X';
  cases.push_back({"not RIFF", not_riff});
  auto eight_bit = good;
  eight_bit[34] = 8;
  cases.push_back({"8-bit samples", eight_bit});
  auto data_too_long = good;
  // The double chime image holds 96044 - 44 = 96000 data bytes, so 96002 claims two bytes past the
  // end.
  put_u32(data_too_long, 40, 96002);
  cases.push_back({"data chunk past the end", data_too_long});
  auto huge_chunk = good;
  // A format chunk size close to the 32-bit maximum must be refused rather than used to find the
  // next chunk.
  put_u32(huge_chunk, 16, 0xFFFFFFF0u);
  cases.push_back({"format chunk size overflows", huge_chunk});
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_pcm_wave(c.image)) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
