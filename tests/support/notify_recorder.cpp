// notify_recorder FILE: a notification daemon for tests. It owns org.freedesktop.Notifications
// on the session bus and writes every Notify call it receives to FILE as one JSON line
// ({"app_name", "summary", "body"}), exactly as the texts arrived. A notification titled "stall"
// is recorded and never answered, as a hung daemon would. Ends on SIGTERM.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Introspection data for the single interface registered below. on_bus_acquired takes
// interfaces[0], so this interface must stay first, and the Notify arguments must match the format
// string in on_method_call.
constexpr char kIntrospection[] = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// Set once from argv before the loop starts. record reopens this file in append mode on every
// call, so lines already in the file are kept.
std::string g_output;
// Id for the next answered Notify. Stalled calls never take one, so ids count only answered
// notifications.
guint32 g_next_id = 1;

void record(const gchar* app_name, const gchar* summary, const gchar* body) {
  // dump() with no indent writes the object on one line and escapes any newlines inside the texts.
  // This keeps the file at one JSON object per line.
  nlohmann::json line = {{"app_name", app_name}, {"summary", summary}, {"body", body}};
  std::ofstream out(g_output, std::ios::app);
  out << line.dump() << '\n';
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name = method;
  if (name == "Notify") {
    const gchar* app_name = nullptr;
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // The &s conversions borrow strings from parameters without copying them, so they are valid
    // only during this call. Each nullptr skips one field: replaces_id, icon, actions, hints and
    // timeout.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, nullptr, nullptr, &summary, &body,
                  nullptr, nullptr, nullptr);
    record(app_name, summary, body);
    // No reply is ever sent, so the caller waits until its own call timeout runs out.
    if (std::string(summary) == "stall") return;  // the invocation is left unanswered
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
  } else if (name == "GetCapabilities") {
    // The ^as conversion needs a null-terminated array.
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "notify-recorder", "quorvel-tests", "1", "1.2"));
  } else {
    // CloseNotification, the only other declared method, gets an empty reply; nothing is closed
    // and no signal is emitted.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Handles method calls only; the interface declares no properties.
const GDBusInterfaceVTable kVtable = {on_method_call, nullptr, nullptr, {}};

void on_bus_acquired(GDBusConnection* connection, const gchar*, gpointer node_info) {
  auto* node = static_cast<GDBusNodeInfo*>(node_info);
  g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                    node->interfaces[0], &kVtable, nullptr, nullptr, nullptr);
}

// Also called when the name cannot be acquired, for example when it is already owned. The loop
// then ends and main returns 0.
void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

// Removing the source means the handler runs only once.
gboolean on_sigterm(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: notify_recorder FILE\n");
    return 2;
  }
  g_output = argv[1];
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The signal is delivered through the main loop, so quitting happens on the main thread and the
  // cleanup after g_main_loop_run still runs.
  g_unix_signal_add(SIGTERM, on_sigterm, loop);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                                     G_BUS_NAME_OWNER_FLAGS_NONE, on_bus_acquired, nullptr,
                                     on_name_lost, node, nullptr);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(node);
  return 0;
}
