// The notifier against a real notification daemon: dunst on a private bus and screen. dunst's
// history shows what it received and the markup it renders: the title must read as the given
// text, and so must the body.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/notify.h"
#include "support/private_bus.h"
#include "support/virtual_display.h"

namespace quorvel {
namespace {

using testing::ChildProcess;
using testing::PrivateBus;
using testing::VirtualDisplay;

struct Shown {
  std::string appname;
  std::string summary;
  std::string body;
  std::string message;  // the markup dunst renders
};

std::string lookup(GVariant* dict, const char* key) {
  const gchar* value = nullptr;
  return g_variant_lookup(dict, key, "&s", &value) ? value : "";
}

// Closes every open notification, then reads dunst's history (closed notifications).
std::vector<Shown> close_all_and_read_history() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  auto call = [&](const char* method) {
    return g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications", "org.dunstproject.cmd0",
                                       method, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
                                       nullptr, nullptr);
  };
  if (GVariant* closed = call("NotificationCloseAll")) g_variant_unref(closed);
  std::vector<Shown> out;
  if (GVariant* reply = call("NotificationListHistory")) {
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      GVariant* dict = g_variant_get_child_value(list, i);
      out.push_back({lookup(dict, "appname"), lookup(dict, "summary"), lookup(dict, "body"),
                     lookup(dict, "message")});
      g_variant_unref(dict);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return out;
}

class DunstNotifications : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_ = new VirtualDisplay();
    bus_ = new PrivateBus(QUORVEL_TEST_SUPPORT_DIR "/private-bus.conf");
  }
  static void TearDownTestSuite() {
    delete bus_;
    delete display_;
  }

  void SetUp() override {
    ASSERT_TRUE(display_->ready());
    // A configuration of the test's own: the usual "<b>title</b>, line feed, body" layout with
    // the body read as markup.
    const std::string home = bus_->directory();
    std::filesystem::create_directories(home + "/config/dunst");
    std::ofstream(home + "/config/dunst/dunstrc")
        << "[global]\n    markup = full\n    format = \"<b>%s</b>\\n%b\"\n";
    dunst_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dunst"},
        std::map<std::string, std::string>{
            {"DISPLAY", display_->name()}, {"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}},
        home + "/dunst.log");
    ASSERT_TRUE(bus_->wait_for_owner("org.freedesktop.Notifications", true));
  }

  static VirtualDisplay* display_;
  static PrivateBus* bus_;
  std::unique_ptr<ChildProcess> dunst_;
};

VirtualDisplay* DunstNotifications::display_ = nullptr;
PrivateBus* DunstNotifications::bus_ = nullptr;

TEST_F(DunstNotifications, TitleAndBodyReadAsTheGivenText) {
  DesktopNotifier notifier;
  ASSERT_TRUE(notifier.show("Brighton & Hove <U21>", "Home & Away <b>1.95</b>"));

  std::vector<Shown> history;
  for (int i = 0; i < 40 && history.empty(); ++i) {
    history = close_all_and_read_history();
    if (history.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].appname, "com.quorvel.hedge.preview");
  EXPECT_EQ(history[0].summary, "Brighton & Hove <U21>");
  EXPECT_EQ(history[0].body, "Home &amp; Away &lt;b&gt;1.95&lt;/b&gt;");
  // The daemon escapes the title itself and renders the body as markup: on screen both read
  // exactly as given, with no bold "1.95".
  EXPECT_EQ(history[0].message,
            "<b>Brighton &amp; Hove &lt;U21&gt;</b>\nHome &amp; Away &lt;b&gt;1.95&lt;/b&gt;");
}

}  // namespace
}  // namespace quorvel
