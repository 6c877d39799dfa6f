/*
 * Checks play_alert_sound against a fake output. It covers the volume range it accepts, the chime
 * image it hands to the output, and that it answers only after playback ends. It also covers
 * requests made during playback, which answer at once without playing, and failures, which must
 * clear the shared alert_sound_playing flag. The fixture starts each request on its own two-by-two
 * Runtime and returns a Completion, which the tests wait on with kNoAnswer as the value given when
 * nothing arrives. The flag is process-wide, so TearDown clears it; otherwise a test that stops
 * mid-playback would silence the next one.
 */
#include "notification_sound/alert_sound.h"

#include <gtest/gtest.h>

#include "notification_sound/chime.h"
#include "support/completion.h"
#include "support/fake_sound_output.h"

namespace quorvel {
namespace {

using testing::Completion;
using testing::FakeSoundOutput;
using Failure = std::optional<std::string>;

// A non-empty Failure, so a request that never answers can never compare equal to success, which
// is nullopt.
const Failure kNoAnswer = "(no answer)";

class AlertSound : public ::testing::Test {
 protected:
  // A claim left set by a failed test would turn every later request in any suite into a silent
  // success, so it is cleared after each test.
  void TearDown() override { alert_sound_playing.store(false); }

  // Starts one play_alert_sound and answers its completion.
  std::shared_ptr<Completion<Failure>> play(std::uint8_t volume, SoundStyle style,
                                            std::shared_ptr<SoundOutput> output) {
    auto done = std::make_shared<Completion<Failure>>();
    // The request is asynchronous, so the completion is returned. The caller can then wait on it,
    // check done(), or first release a gated fake.
    play_alert_sound(runtime_, std::move(output), volume, style, done->callback());
    return done;
  }

  Runtime runtime_{2, 2};
};

TEST_F(AlertSound, VolumeRules) {
  struct Case {
    std::uint8_t volume;
    Failure answer;
    std::size_t plays;
  };
  // Volume 0 succeeds without playing, 1 to 100 play once, and anything above 100 is refused with
  // kVolumeOutOfRange and plays nothing.
  const Case cases[] = {
      {0, std::nullopt, 0},
      {1, std::nullopt, 1},
      {100, std::nullopt, 1},
      {101, std::string(kVolumeOutOfRange), 0},
      {255, std::string(kVolumeOutOfRange), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.volume});
    auto output = std::make_shared<FakeSoundOutput>();
    auto done = play(c.volume, SoundStyle::double_chime, output);
    EXPECT_EQ(done->wait_or(kNoAnswer), c.answer);
    EXPECT_EQ(output->images().size(), c.plays);
    // Even refused or silent requests must leave the flag clear.
    EXPECT_FALSE(alert_sound_playing.load());
  }
}

TEST_F(AlertSound, PlaysTheImageOfTheStyle) {
  auto output = std::make_shared<FakeSoundOutput>();
  EXPECT_EQ(play(80, SoundStyle::strong, output)->wait_or(kNoAnswer), Failure());
  ASSERT_EQ(output->images().size(), 1u);
  // The output gets exactly the bytes build_chime_image makes for the same volume and style.
  EXPECT_EQ(output->images()[0], build_chime_image(80, SoundStyle::strong));
}

TEST_F(AlertSound, AnswersOnlyAfterPlaybackEndedAndDropsRequestsMeanwhile) {
  // The second argument holds playback at a gate until open_gate, which keeps the first request in
  // its playing state while the others are made.
  auto output = std::make_shared<FakeSoundOutput>(FakeSoundOutput::Outcome::played, true);
  auto first = play(100, SoundStyle::double_chime, output);
  // Ensures the first request has reached the output before the flag is inspected.
  ASSERT_TRUE(output->wait_for_plays(1));
  EXPECT_TRUE(alert_sound_playing.load());

  // While the chime plays, another request succeeds at once without playing; so does a request
  // with volume 0. A volume above 100 is still refused.
  auto second = play(100, SoundStyle::strong, output);
  EXPECT_TRUE(second->done());
  EXPECT_EQ(second->wait_or(kNoAnswer), Failure());
  EXPECT_EQ(play(0, SoundStyle::double_chime, output)->wait_or(kNoAnswer), Failure());
  EXPECT_EQ(play(101, SoundStyle::double_chime, output)->wait_or(kNoAnswer),
            std::string(kVolumeOutOfRange));
  // Still unanswered because its playback is held at the gate.
  EXPECT_FALSE(first->done());
  EXPECT_TRUE(alert_sound_playing.load());

  output->open_gate();
  EXPECT_EQ(first->wait_or(kNoAnswer), Failure());
  EXPECT_FALSE(alert_sound_playing.load());
  // Only the first request's image was played; the dropped ones never reached the output.
  EXPECT_EQ(output->images().size(), 1u);
}

TEST_F(AlertSound, FailuresReleaseTheFlag) {
  struct Case {
    FakeSoundOutput::Outcome outcome;
    std::string_view answer;
  };
  // With fails the output reports a playback failure, answered as kChimePlaybackFailed; with
  // throws the job raises, answered as kChimeJobFailed. In both cases the flag must be released,
  // so the next request on a fresh output plays normally.
  const Case cases[] = {
      {FakeSoundOutput::Outcome::fails, kChimePlaybackFailed},
      {FakeSoundOutput::Outcome::throws, kChimeJobFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    auto output = std::make_shared<FakeSoundOutput>(c.outcome);
    EXPECT_EQ(play(100, SoundStyle::double_chime, output)->wait_or(kNoAnswer),
              std::string(c.answer));
    EXPECT_FALSE(alert_sound_playing.load());
    // The next request plays again.
    auto next = std::make_shared<FakeSoundOutput>();
    EXPECT_EQ(play(100, SoundStyle::double_chime, next)->wait_or(kNoAnswer), Failure());
    EXPECT_EQ(next->images().size(), 1u);
  }
}

}  // namespace
}  // namespace quorvel
