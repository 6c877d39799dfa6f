// Playback into a real PulseAudio server: what the sink plays is recorded from its monitor and
// compared with the synthesised image, sample for sample.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "notification_sound/alert_sound.h"
#include "notification_sound/chime.h"
#include "notifications/alert_commands.h"
#include "platform/sound_out.h"
#include "support/completion.h"
#include "support/fake_desktop.h"
#include "support/pulse_server.h"

namespace quorvel {
namespace {

using testing::Completion;
using testing::MonitorRecording;
using testing::PulseServer;
using Failure = std::optional<std::string>;

std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& image) {
  std::vector<std::int16_t> out;
  for (std::size_t at = kWaveHeaderBytes; at + 1 < image.size(); at += 2) {
    out.push_back(static_cast<std::int16_t>(image[at] | (image[at + 1] << 8)));
  }
  return out;
}

std::size_t first_nonzero(const std::vector<std::int16_t>& samples) {
  return std::find_if(samples.begin(), samples.end(), [](std::int16_t s) { return s != 0; }) -
         samples.begin();
}

// The number of sounding samples: from the first to the last non-zero one.
std::size_t sounding_span(const std::vector<std::int16_t>& samples) {
  const std::size_t first = first_nonzero(samples);
  if (first == samples.size()) return 0;
  auto last = std::find_if(samples.rbegin(), samples.rend(), [](std::int16_t s) { return s != 0; });
  return samples.size() - (last - samples.rbegin()) - first;
}

class PulsePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ready()) << server_.log();
    ::setenv("PULSE_SERVER", server_.address().c_str(), 1);
  }
  void TearDown() override { alert_sound_playing.store(false); }

  // Records while `play` runs and a little after, so that the tail reaches the monitor.
  template <class Play>
  std::vector<std::int16_t> record(Play play) {
    MonitorRecording recording(server_.address());
    EXPECT_TRUE(recording.ok());
    play();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return recording.stop();
  }

  PulseServer server_;
  Runtime runtime_{2, 2};
};

TEST_F(PulsePlayback, RecordedPcmEqualsTheSynthesisedSamples) {
  struct Case {
    std::uint8_t volume;
    SoundStyle style;
  };
  for (const Case c : {Case{100, SoundStyle::double_chime}, Case{80, SoundStyle::strong}}) {
    SCOPED_TRACE(int{c.volume});
    const std::vector<std::uint8_t> image = build_chime_image(c.volume, c.style);
    const std::vector<std::int16_t> expected = samples_of(image);
    bool played = false;
    const std::vector<std::int16_t> recorded =
        record([&] { played = PulseSoundOutput().play_wave(image); });
    ASSERT_TRUE(played);

    // The chime starts with a zero sample; align on the first sounding one.
    const std::size_t lead = first_nonzero(expected);
    const std::size_t found = first_nonzero(recorded);
    ASSERT_GE(found, lead);
    const std::size_t start = found - lead;
    ASSERT_GE(recorded.size(), start + expected.size()) << "recording ends inside the chime";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), recorded.begin() + start));
    EXPECT_EQ(sounding_span(recorded), sounding_span(expected));
  }
}

TEST_F(PulsePlayback, AnswersAfterTheSoundHasEnded) {
  auto output = std::make_shared<PulseSoundOutput>();
  Completion<Failure> done;
  const auto started = std::chrono::steady_clock::now();
  play_alert_sound(runtime_, output, 60, SoundStyle::double_chime, done.callback());
  EXPECT_EQ(done.wait_or("(no answer)"), Failure());
  // The chime lasts one second; an answer before that would not have waited for the sound.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
  EXPECT_FALSE(alert_sound_playing.load());
}

TEST_F(PulsePlayback, TwoOverlappingAlertsPlayOneChime) {
  auto app = std::make_shared<AppHandle>();
  app->window = std::make_shared<testing::FakeWindow>(true);
  app->sound = std::make_shared<PulseSoundOutput>();
  CommandEnv env;
  env.app = app;
  env.runtime = &runtime_;

  AlertSignalArgs args;
  args.sound = true;
  args.sound_volume = 100;
  Completion<CommandReply> first;
  Completion<CommandReply> second;
  const std::vector<std::int16_t> recorded = record([&] {
    alert_signal(env, args, first.callback());
    EXPECT_TRUE(alert_sound_playing.load());  // claimed before alert_signal returned
    alert_signal(env, args, second.callback());
    // The second answers at once, while the first one's chime still plays.
    const CommandReply second_reply = second.wait_or(CommandReply::text("(no answer)"));
    EXPECT_EQ(second_reply.json_text, "null");
    EXPECT_FALSE(first.done());
    EXPECT_EQ(first.wait_or(CommandReply::text("(no answer)")).json_text, "null");
  });
  EXPECT_EQ(sounding_span(recorded),
            sounding_span(samples_of(build_chime_image(100, SoundStyle::double_chime))));
}

TEST(PulseAbsent, PlaybackFailsAndReleasesTheFlag) {
  testing::TempDir dir;
  ::setenv("PULSE_SERVER", ("unix:" + dir.path() + "/no-server").c_str(), 1);
  Runtime runtime{1, 1};
  Completion<Failure> done;
  play_alert_sound(runtime, std::make_shared<PulseSoundOutput>(), 80, SoundStyle::strong,
                   done.callback());
  EXPECT_EQ(done.wait_or("(no answer)"), std::string(kChimePlaybackFailed));
  EXPECT_FALSE(alert_sound_playing.load());
}

}  // namespace
}  // namespace quorvel
