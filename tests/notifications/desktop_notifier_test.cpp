// Notifications through libnotify on a private session bus, received by a recording daemon
// (tests/support/notify_recorder) that keeps the texts exactly as they arrived.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "notification_sound/alert_sound.h"
#include "notification_sound/chime.h"
#include "notifications/alert_commands.h"
#include "platform/notify.h"
#include "platform/sound_out.h"
#include "support/completion.h"
#include "support/fake_desktop.h"
#include "support/private_bus.h"

namespace quorvel {
namespace {

using testing::ChildProcess;
using testing::Completion;
using testing::PrivateBus;

using namespace std::chrono_literals;

// start_daemon and stop_daemon wait until this bus name gains or loses its owner, so no
// notification is sent while the recorder's state is still changing.
constexpr char kDaemonName[] = "org.freedesktop.Notifications";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Drives the real DesktopNotifier against the recorder daemon. The bus is shared by the whole
// suite, but the daemon is started per test, so a test can also run with no daemon at all.
class DesktopNotifications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started once for the suite and deleted in TearDownTestSuite.
    bus_ = new PrivateBus(QUORVEL_TEST_SUPPORT_DIR "/private-bus.conf");
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void SetUp() override {
    // Records files are named after the test, so each test reads only what its own daemon
    // received.
    records_ = bus_->directory() + "/" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".jsonl";
    env_.runtime = &runtime_;
  }

  void start_daemon() {
    daemon_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{QUORVEL_NOTIFY_RECORDER, records_},
                                       std::map<std::string, std::string>{}, records_ + ".log");
    // A notification sent before the recorder owns the name would find no daemon.
    ASSERT_TRUE(bus_->wait_for_owner(kDaemonName, true));
  }

  void stop_daemon() {
    // Destroying the ChildProcess ends the recorder; the wait confirms the name is released before
    // a test relies on its absence.
    daemon_.reset();
    ASSERT_TRUE(bus_->wait_for_owner(kDaemonName, false));
  }

  void use_app(bool window_works, std::shared_ptr<SoundOutput> sound = nullptr) {
    auto app = std::make_shared<AppHandle>();
    app->window = std::make_shared<testing::FakeWindow>(window_works);
    app->notifier = std::make_shared<DesktopNotifier>();
    // No sound output by default, so tests that do not ask for sound need no audio server.
    app->sound = std::move(sound);
    env_.app = app;
  }

  CommandReply signal(AlertSignalArgs args) {
    Completion<CommandReply> done;
    alert_signal(env_, std::move(args), done.callback());
    return done.wait_or(CommandReply{false, "(no answer)"});
  }

  std::vector<nlohmann::json> received() {
    std::vector<nlohmann::json> out;
    std::ifstream in(records_);
    // One JSON object per line, one line for each notification received.
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  static PrivateBus* bus_;
  Runtime runtime_{2, 2};
  CommandEnv env_;
  std::string records_;
  std::unique_ptr<ChildProcess> daemon_;
};

PrivateBus* DesktopNotifications::bus_ = nullptr;

TEST_F(DesktopNotifications, ArriveCutWithTheBodyEscaped) {
  start_daemon();
  use_app(true);

  // Cut by characters, then the body escaped: the 240th character of the body is '<'. The title
  // travels as plain text.
  AlertSignalArgs args;
  args.system = true;
  // The title is 14 characters, then 65 more, then '&' as the 80th, so the cut keeps the ampersand
  // and drops all 20 x's; it arrives unescaped.
  args.title = "主队 <b>A&B</b> " + repeat("队", 65) + "&" + repeat("x", 20);
  // 239 emoji followed by '<' as the 240th character. That '<' is kept and arrives as "&lt;",
  // which shows escaping happens after cutting.
  args.body = repeat("😀", 239) + "<script>";
  EXPECT_EQ(signal(args).json_text, "null");

  AlertSignalArgs defaults;
  defaults.system = true;
  EXPECT_EQ(signal(defaults).json_text, "null");

  const std::vector<nlohmann::json> notes = received();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]["app_name"], "com.quorvel.hedge.preview");
  EXPECT_EQ(notes[0]["summary"], "主队 <b>A&B</b> " + repeat("队", 65) + "&");
  EXPECT_EQ(notes[0]["body"], repeat("😀", 239) + "&lt;");
  EXPECT_EQ(notes[1]["summary"], std::string(kDefaultAlertTitle));
  EXPECT_EQ(notes[1]["body"], std::string(kDefaultAlertBody));
}

TEST_F(DesktopNotifications, WithoutDaemonTheWarningIsAnswered) {
  start_daemon();
  // Leaves the name with no owner, so the notifier's call fails and the reply carries
  // kNotificationUnavailable.
  stop_daemon();
  use_app(true);
  AlertSignalArgs args;
  args.system = true;
  const CommandReply reply = signal(args);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json_text, CommandReply::text(std::string(kNotificationUnavailable)).json_text);

  // A daemon that comes back is used again.
  start_daemon();
  // The same DesktopNotifier works again once a daemon owns the name. The failed call never
  // reached a daemon, so only one record exists.
  EXPECT_EQ(signal(args).json_text, "null");
  EXPECT_EQ(received().size(), 1u);
}

TEST_F(DesktopNotifications, EveryChannelFailingAnswersAllWarningsInOrder) {
  // PULSE_SERVER is pointed at a socket path in an empty directory, so playback fails. With the
  // window fake failing and no daemon started, all three channels fail.
  testing::TempDir nowhere;
  ::setenv("PULSE_SERVER", ("unix:" + nowhere.path() + "/no-server").c_str(), 1);
  use_app(false, std::make_shared<PulseSoundOutput>());
  AlertSignalArgs args;
  args.system = true;
  args.sound = true;
  const CommandReply reply = signal(args);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(
      reply.json_text,
      R"("任务栏提醒不可用。 系统通知不可用，请检查 Windows 通知设置。 提示音播放失败，请检查电脑音量与输出设备。")");
  // The failed playback still releases the playing flag.
  EXPECT_FALSE(alert_sound_playing.load());
}

// A daemon that takes a notification and never answers holds the caller in libnotify; the
// next caller gives up after a bounded wait for its turn instead of queueing behind it.
TEST_F(DesktopNotifications, AStalledDaemonHoldsOneCallerOnly) {
  start_daemon();
  DesktopNotifier notifier;
  // Runs on its own thread because this call blocks until the daemon goes away; it is expected to
  // return false.
  std::thread stalled([&] { EXPECT_FALSE(notifier.show("stall", "")); });
  while (received().empty()) std::this_thread::sleep_for(10ms);

  // The loop above waits until the daemon holds the stalled notification, so this call must
  // compete for the turn.
  const auto asked_at = std::chrono::steady_clock::now();
  EXPECT_FALSE(notifier.show("next", "body"));
  const auto waited = std::chrono::steady_clock::now() - asked_at;
  // The second call waited at least kTurnWait for its turn, then gave up without sending.
  EXPECT_GE(waited, DesktopNotifier::kTurnWait);
  EXPECT_EQ(received().size(), 1u) << "the second call never reached the daemon";
  // Ending the daemon is what releases the stalled call so its thread can be joined.
  stop_daemon();  // ends the stalled call
  stalled.join();
}

}  // namespace
}  // namespace quorvel
