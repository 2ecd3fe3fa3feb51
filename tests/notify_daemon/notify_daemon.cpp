// Test stand-in for a notification daemon (freedesktop Desktop Notifications
// over D-Bus). Usage: mirel_test_notify_daemon <record-file>. Prints "ready"
// on standard output once it owns the bus name.
#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace {

// GDBus checks incoming arguments and returned values against these signatures, so a changed type
// here needs the same change in on_call.
const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

std::string g_record;
guint32 g_next_id = 1;
GMainLoop* g_loop = nullptr;

// Handles each method of the interface, telling them apart by name. Every branch must complete the
// invocation, or the caller waits until its timeout.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  if (m == "Notify") {
    const gchar* summary = nullptr;
    // Index 3 is the fourth argument of Notify. "&s" borrows the string from params, so it must
    // not be freed.
    g_variant_get_child(params, 3, "&s", &summary);
    // Opened and closed per call, and before the reply goes out, so the line is already in the
    // file when the sender gets its id. If the file can't be opened, the reply is still sent.
    if (FILE* f = std::fopen(g_record.c_str(), "a")) {
      std::fprintf(f, "%s\n", summary ? summary : "");
      std::fclose(f);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", g_next_id++));
  } else if (m == "GetCapabilities") {
    const gchar* caps[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "mirel-test", "mirel", "1", "1.2"));
  } else {
    // CloseNotification ends up here; a null value is an empty reply, which fits a method without
    // out arguments.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <record-file>\n", argv[0]);
    return 2;
  }
  g_record = argv[1];
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Static, so the captureless callback below can refer to it.
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  g_loop = g_main_loop_new(nullptr, FALSE);
  // The object is registered in the bus-acquired callback, before the name is requested, so
  // clients that see the name also find the object. The last callback ends the program when the
  // name is lost or no bus connection could be made.
  g_bus_own_name(
      G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_REPLACE,
      [](GDBusConnection* c, const gchar*, gpointer data) {
        g_dbus_connection_register_object(c, "/org/freedesktop/Notifications",
                                          static_cast<GDBusNodeInfo*>(data)->interfaces[0], &vtable,
                                          nullptr, nullptr, nullptr);
      },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("ready\n");
        // Output to a pipe is block-buffered, so without the flush a waiting parent would not see
        // the line.
        std::fflush(stdout);
      },
      [](GDBusConnection*, const gchar*, gpointer) { g_main_loop_quit(g_loop); }, info, nullptr);
  g_main_loop_run(g_loop);
  return 0;
}
