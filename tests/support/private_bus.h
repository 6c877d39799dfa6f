// PrivateBus: a D-Bus session bus of the test's own (tests/support/private-bus.conf: nothing is
// started on demand). Construct it before anything in the process touches the session bus: the
// process keeps its first session connection for good.
#pragma once

#include <gio/gio.h>
#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace quorvel::testing {

class PrivateBus {
 public:
  explicit PrivateBus(const std::string& config_file) {
    const std::string socket = dir_.path() + "/bus";
    address_ = "unix:path=" + socket;
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                 "--config-file=" + config_file, "--address=" + address_},
        std::map<std::string, std::string>{}, dir_.path() + "/dbus-daemon.log");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  // Whether `name` has an owner on the bus now.
  bool has_owner(const std::string& name) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
  }

  // Waits (up to 5 s) until `name` is owned, or no longer owned.
  bool wait_for_owner(const std::string& name, bool owned) {
    for (int i = 0; i < 200; ++i) {
      if (has_owner(name) == owned) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  const std::string& directory() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace quorvel::testing
