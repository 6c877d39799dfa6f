// The alert commands as the page calls them: through the dispatcher's argument reading into the
// program's own command functions. An argument error stops the call before anything happens.
#include <gtest/gtest.h>

#include "main/dispatcher.h"
#include "notification_sound/alert_sound.h"
#include "notification_sound/chime.h"
#include "notifications/alert_commands.h"
#include "support/completion.h"
#include "support/fake_desktop.h"
#include "support/fake_sound_output.h"

namespace quorvel {
namespace {

using testing::Completion;
using testing::FakeNotifier;
using testing::FakeSoundOutput;
using testing::FakeWindow;

// Calls the alert commands through command_dispatch with the default handler table, so JSON
// arguments are read before the command functions run. The fakes are built once per test and
// shared by every call, so their counts grow across calls.
class AlertDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    auto app = std::make_shared<AppHandle>();
    app->window = window_;
    app->notifier = notifier_;
    app->sound = sound_;
    dispatcher_.env.app = app;
    dispatcher_.env.runtime = &runtime_;
    // Installs the program's own handler table, so the names called below reach the real command
    // functions.
    dispatcher_.handlers = default_command_handlers();
  }
  void TearDown() override { alert_sound_playing.store(false); }

  // "ok <json>" or "failed <json>".
  std::string call(std::string_view name, std::string_view args) {
    Completion<CommandReply> done;
    // Dispatch returns true for every call here, even when the arguments cannot be read; such
    // errors come back as a failed reply.
    EXPECT_TRUE(command_dispatch(dispatcher_, name, nlohmann::json::parse(args), done.callback()));
    const CommandReply reply = done.wait_or(CommandReply{false, "(no answer)"});
    return (reply.ok ? "ok " : "failed ") + reply.json_text;
  }

  Runtime runtime_{2, 2};
  std::shared_ptr<FakeWindow> window_ = std::make_shared<FakeWindow>(true);
  std::shared_ptr<FakeNotifier> notifier_ = std::make_shared<FakeNotifier>(true);
  std::shared_ptr<FakeSoundOutput> sound_ = std::make_shared<FakeSoundOutput>();
  Dispatcher dispatcher_;
};

TEST_F(AlertDispatch, VolumesOfAnAlert) {
  struct Case {
    std::string_view args;
    std::string_view answer;
    int attention_requests;
    std::size_t plays;
  };
  // Values up to 255 fit the volume type and reach alert_signal, which refuses only those above
  // 100. 256 does not fit, so argument reading fails before any channel runs and not even
  // attention is requested.
  const Case cases[] = {
      {R"({"sound":true,"soundVolume":0})", "ok null", 1, 0},
      {R"({"sound":true,"soundVolume":100})", "ok null", 1, 1},
      {R"({"sound":true,"soundVolume":101})", R"(failed "提示音量必须在 0–100 之间。")", 1, 0},
      {R"({"sound":false,"soundVolume":200})", "ok null", 1, 0},
      // Out of range for the volume type: refused while the arguments are read, so not even the
      // attention request is made.
      {R"({"sound":true,"soundVolume":256})",
       "failed \"invalid args `soundVolume` for command `alert_signal`: "
       "invalid value: integer `256`, expected u8\"",
       0, 0},
  };
  // Because the fakes persist, each case is checked by the change in counts since the previous
  // case.
  int requests = 0;
  std::size_t plays = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(call("alert_signal", c.args), c.answer);
    EXPECT_EQ(window_->requests - requests, c.attention_requests);
    EXPECT_EQ(sound_->images().size() - plays, c.plays);
    requests = window_->requests;
    plays = sound_->images().size();
  }
}

TEST_F(AlertDispatch, NullArgumentsTakeTheDefaults) {
  // JSON null for an optional argument means its default: the default title and body, volume 80
  // and the double chime.
  EXPECT_EQ(call("alert_signal",
                 R"({"title":null,"body":null,"system":true,"sound":true,"soundStyle":null,)"
                 R"("soundVolume":null})"),
            "ok null");
  ASSERT_EQ(notifier_->shown().size(), 1u);
  EXPECT_EQ(notifier_->shown()[0].first, kDefaultAlertTitle);
  EXPECT_EQ(notifier_->shown()[0].second, kDefaultAlertBody);
  ASSERT_EQ(sound_->images().size(), 1u);
  EXPECT_TRUE(sound_->images()[0] == build_chime_image(80, SoundStyle::double_chime));

  // Given only a style, the preview still takes volume 80.
  EXPECT_EQ(call("preview_alert_sound", R"({"soundStyle":"strong"})"), "ok null");
  ASSERT_EQ(sound_->images().size(), 2u);
  EXPECT_TRUE(sound_->images()[1] == build_chime_image(80, SoundStyle::strong));
}

}  // namespace
}  // namespace quorvel
