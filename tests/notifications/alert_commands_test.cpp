/*
 * Tests alert_signal and preview_alert_sound directly, with a fake window, notifier and sound
 * output installed in a CommandEnv. alert_signal requests window attention on each call, shows a
 * notification when system is set and plays the chime when sound is set. Each failing channel adds
 * its warning in the order attention, notification, sound, and the reply fails carrying them all
 * joined by spaces. preview_alert_sound only plays the chime, and first_chars, which cuts
 * notification texts, is tested on its own.
 */
#include "notifications/alert_commands.h"

#include <gtest/gtest.h>

#include "notification_sound/alert_sound.h"
#include "notification_sound/chime.h"
#include "support/completion.h"
#include "support/fake_desktop.h"
#include "support/fake_sound_output.h"

namespace quorvel {
namespace {

using testing::Completion;
using testing::FakeNotifier;
using testing::FakeSoundOutput;
using testing::FakeWindow;

// The result has times characters but, for multi-byte pieces, more bytes than that, which the
// cutting cases rely on.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class AlertCommands : public ::testing::Test {
 protected:
  void TearDown() override { alert_sound_playing.store(false); }

  // Fresh fakes for one call.
  void use(bool window_works, bool notifier_works, std::shared_ptr<FakeSoundOutput> sound) {
    // Fresh fakes for each case mean requests, shown() and images() count only the call under
    // test.
    window_ = std::make_shared<FakeWindow>(window_works);
    notifier_ = std::make_shared<FakeNotifier>(notifier_works);
    sound_ = std::move(sound);
    auto app = std::make_shared<AppHandle>();
    app->window = window_;
    app->notifier = notifier_;
    app->sound = sound_;
    env_.app = app;
    // Playback jobs run on this runtime, which the fixture keeps alive as long as env_ points at
    // it.
    env_.runtime = &runtime_;
  }

  std::shared_ptr<Completion<CommandReply>> signal(AlertSignalArgs args) {
    auto done = std::make_shared<Completion<CommandReply>>();
    alert_signal(env_, std::move(args), done->callback());
    return done;
  }

  std::shared_ptr<Completion<CommandReply>> preview(PreviewSoundArgs args) {
    auto done = std::make_shared<Completion<CommandReply>>();
    preview_alert_sound(env_, std::move(args), done->callback());
    return done;
  }

  static std::string answer(const std::shared_ptr<Completion<CommandReply>>& done) {
    // A reply that never arrives reads as failed "(no answer)", unlike any expected answer.
    CommandReply reply = done->wait_or(CommandReply{false, "(no answer)"});
    return (reply.ok ? "ok " : "failed ") + reply.json_text;
  }

  static std::string failed_with(std::string_view text) {
    // Encodes the warning as the replies do, so expected strings carry the same JSON quoting.
    return "failed " + CommandReply::text(std::string(text)).json_text;
  }

  Runtime runtime_{2, 2};
  CommandEnv env_;
  std::shared_ptr<FakeWindow> window_;
  std::shared_ptr<FakeNotifier> notifier_;
  std::shared_ptr<FakeSoundOutput> sound_;
};

// Counts UTF-8 characters, not bytes. "对冲预警提醒" is 18 bytes, and a limit of 4 keeps the first 12,
// four whole characters. "é€😀z" with limit 3 keeps 2 + 3 + 4 = 9 bytes.
TEST(FirstChars, CutsByCharactersNeverInsideOne) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"ab", 3, "ab"},
      {"", 3, ""},
      {"abc", 0, ""},
      {"对冲预警提醒", 4, "对冲预警"},  // 3-byte characters
      {"😀😁😂x", 2, "😀😁"},                // 4-byte characters, one each
      {"é€😀z", 3, "é€😀"},               // 2, 3 and 4 bytes mixed
      {repeat("a", 100), 80, repeat("a", 80)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_chars(c.text, c.max), c.expected) << c.text;
  }
}

TEST_F(AlertCommands, EmptyArgumentsRequestAttentionOnly) {
  use(true, true, std::make_shared<FakeSoundOutput>());
  // With no arguments, neither notification nor sound is on, so only attention is requested;
  // success replies carry the JSON null.
  EXPECT_EQ(answer(signal({})), "ok null");
  EXPECT_EQ(window_->requests, 1);
  EXPECT_TRUE(notifier_->shown().empty());
  EXPECT_TRUE(sound_->images().empty());
}

TEST_F(AlertCommands, NotificationTextsAreCutOrDefaulted) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::optional<std::string> body;
    std::string shown_title;
    std::string shown_body;
  };
  // Absent texts take the defaults, but empty strings stay empty. Titles are cut to 80 characters
  // and bodies to 240: 81 emoji become 80, and 300 three-byte characters become 240. Markup
  // reaches the notifier object unchanged.
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, std::string(kDefaultAlertTitle),
       std::string(kDefaultAlertBody)},
      {"empty texts stay empty", "", "", "", ""},
      {"long ascii title", repeat("t", 100), "b", repeat("t", 80), "b"},
      {"emoji count once", repeat("😀", 81), repeat("队", 300), repeat("😀", 80), repeat("队", 240)},
      {"markup passed on as text", "<b>A & B</b>", "x < y", "<b>A & B</b>", "x < y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(true, true, std::make_shared<FakeSoundOutput>());
    AlertSignalArgs args;
    args.title = c.title;
    args.body = c.body;
    args.system = true;
    EXPECT_EQ(answer(signal(args)), "ok null");
    ASSERT_EQ(notifier_->shown().size(), 1u);
    EXPECT_EQ(notifier_->shown()[0].first, c.shown_title);
    EXPECT_EQ(notifier_->shown()[0].second, c.shown_body);
  }
}

TEST_F(AlertCommands, WarningsInOrderAndEveryChannelTried) {
  struct Case {
    bool window;
    bool notifier;
    FakeSoundOutput::Outcome sound;
    std::string expected;
  };
  const std::string attention(kAttentionUnavailable);
  const std::string notification(kNotificationUnavailable);
  const std::string sound(kChimePlaybackFailed);
  const auto played = FakeSoundOutput::Outcome::played;
  const auto fails = FakeSoundOutput::Outcome::fails;
  // Every channel is tried even after one fails. The warnings are joined by single spaces in a
  // fixed order; for example, a failing window and sound give attention + " " + sound.
  const Case cases[] = {
      {true, true, played, "ok null"},
      {false, true, played, failed_with(attention)},
      {true, false, played, failed_with(notification)},
      {true, true, fails, failed_with(sound)},
      {false, false, played, failed_with(attention + " " + notification)},
      {false, true, fails, failed_with(attention + " " + sound)},
      {false, false, fails, failed_with(attention + " " + notification + " " + sound)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    use(c.window, c.notifier, std::make_shared<FakeSoundOutput>(c.sound));
    AlertSignalArgs args;
    args.system = true;
    args.sound = true;
    EXPECT_EQ(answer(signal(args)), c.expected);
    // Each channel was tried exactly once, whatever failed before it.
    EXPECT_EQ(window_->requests, 1);
    EXPECT_EQ(notifier_->shown().size(), 1u);
    EXPECT_EQ(sound_->images().size(), 1u);
  }
}

TEST_F(AlertCommands, SoundArguments) {
  struct Case {
    const char* name;
    std::optional<bool> sound;
    std::optional<std::uint8_t> volume;
    std::optional<SoundStyle> style;
    std::string expected;
    std::optional<std::vector<std::uint8_t>> image;  // what was played, if anything
  };
  // Volume defaults to 80 and style to double_chime. Volume 0 succeeds silently and 101 gives the
  // range warning. Without sound set, the volume is neither checked nor used, so 200 still
  // succeeds, and a missing sound flag counts as false.
  const Case cases[] = {
      {"defaults double at 80", true, std::nullopt, std::nullopt, "ok null",
       build_chime_image(80, SoundStyle::double_chime)},
      {"strong at 100", true, 100, SoundStyle::strong, "ok null",
       build_chime_image(100, SoundStyle::strong)},
      {"volume 0 plays nothing", true, 0, std::nullopt, "ok null", std::nullopt},
      {"volume 101 warns", true, 101, std::nullopt, failed_with(kVolumeOutOfRange), std::nullopt},
      {"volume not checked without sound", false, 200, std::nullopt, "ok null", std::nullopt},
      {"sound not given", std::nullopt, 50, SoundStyle::strong, "ok null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    use(true, true, std::make_shared<FakeSoundOutput>());
    AlertSignalArgs args;
    args.sound = c.sound;
    args.sound_volume = c.volume;
    args.sound_style = c.style;
    EXPECT_EQ(answer(signal(args)), c.expected);
    const auto images = sound_->images();
    EXPECT_EQ(images.size(), c.image ? 1u : 0u);
    if (c.image && !images.empty()) {
      // Whole-image comparison, so a wrong volume or style shows up even when one sound was
      // played.
      EXPECT_TRUE(images[0] == *c.image);
    }
  }
}

TEST_F(AlertCommands, OverlappingAlertsPlayOneChimeAndTheSecondAnswersAtOnce) {
  // The gated fake holds the first chime in playback until open_gate.
  use(true, true, std::make_shared<FakeSoundOutput>(FakeSoundOutput::Outcome::played, true));
  AlertSignalArgs args;
  args.system = true;
  args.sound = true;
  auto first = signal(args);
  ASSERT_TRUE(sound_->wait_for_plays(1));

  // While the first chime plays, a second alert and a preview both answer success at once without
  // playing. The second alert's attention and notification channels still run.
  EXPECT_EQ(answer(signal(args)), "ok null");
  EXPECT_EQ(answer(preview({})), "ok null");
  EXPECT_FALSE(first->done());  // still playing
  EXPECT_EQ(window_->requests, 2);
  EXPECT_EQ(notifier_->shown().size(), 2u);

  sound_->open_gate();
  EXPECT_EQ(answer(first), "ok null");
  // Only one chime reached the output in total.
  EXPECT_EQ(sound_->images().size(), 1u);
}

TEST_F(AlertCommands, PreviewPlaysTheSoundAlone) {
  use(true, true, std::make_shared<FakeSoundOutput>());
  // A preview with no arguments plays the 80, double_chime image and touches neither the window
  // nor the notifier.
  EXPECT_EQ(answer(preview({})), "ok null");
  ASSERT_EQ(sound_->images().size(), 1u);
  EXPECT_TRUE(sound_->images()[0] == build_chime_image(80, SoundStyle::double_chime));
  EXPECT_EQ(window_->requests, 0);
  EXPECT_TRUE(notifier_->shown().empty());

  // Arguments are style then volume. 101 is refused as for an alert, and a failing output is
  // answered with the playback warning.
  EXPECT_EQ(answer(preview({SoundStyle::strong, 101})), failed_with(kVolumeOutOfRange));
  use(true, true, std::make_shared<FakeSoundOutput>(FakeSoundOutput::Outcome::fails));
  EXPECT_EQ(answer(preview({SoundStyle::strong, 100})), failed_with(kChimePlaybackFailed));
}

}  // namespace
}  // namespace quorvel
