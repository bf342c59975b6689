// The second X client of the GTK service tests: another program on the same
// display, driven line by line on stdin, answering one line on stdout.
//   window <title>           a top-level window with that title; "ok" once mapped
//   own <target> <text>      owns the clipboard offering <text> as <target>; "ok"
//   ownhex <target> <hex>    the same with the bytes given in hex
//   read <target>            "data <hex>" of the clipboard's <target>, or "none"
//   targets                  "targets <t1> <t2> ..." the clipboard's owner offers
//   dragsource <uri>...      a window at (0, 0) dragging the URIs (separated by
//                            spaces) as text/uri-list; "ok <x> <y>" (a point
//                            inside it) once mapped
//   watcher                  owns the tray watcher's name on the session bus; "ok" once owned
//   unwatch                  gives the name up; "ok"
//   registered               "registered <service>" of the next item registered (waits for one)
//   call <service> <method> <x> <y>   calls Activate or ContextMenu of an item; "ok"
//   item <service>           "item <icon width> <tooltip title>" of an item
// It ends when stdin closes.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Owned {
  std::string target, bytes;
};
Owned g_owned;
std::string g_drag_uris;  // the text/uri-list, its lines joined by CR LF

void Reply(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Hex(const guchar* data, int n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

gboolean OnMapped(GtkWidget* w, GdkEvent*, gpointer) {
  const char* kind = static_cast<const char*>(g_object_get_data(G_OBJECT(w), "reply"));
  if (kind && std::strcmp(kind, "drag") == 0) {
    Reply("ok 50 50");
  } else {
    Reply("ok");
  }
  g_object_set_data(G_OBJECT(w), "reply", nullptr);
  return FALSE;
}

void Get(GtkClipboard*, GtkSelectionData* sel, guint, gpointer) {
  gtk_selection_data_set(sel, gdk_atom_intern(g_owned.target.c_str(), FALSE), 8,
                         reinterpret_cast<const guchar*>(g_owned.bytes.data()), static_cast<gint>(g_owned.bytes.size()));
}
void Clear(GtkClipboard*, gpointer) {}

void OnDragGet(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer) {
  const std::string list = g_drag_uris + "\r\n";
  gtk_selection_data_set(sel, gdk_atom_intern("text/uri-list", FALSE), 8,
                         reinterpret_cast<const guchar*>(list.data()), static_cast<gint>(list.size()));
}

// The tray watcher of the peer (session bus of DBUS_SESSION_BUS_ADDRESS).
const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";
GDBusConnection* g_bus = nullptr;
guint g_watcher_name = 0;
std::vector<std::string> g_registered;  // not yet reported
bool g_waiting_registration = false;

void TakeRegistration() {
  if (!g_waiting_registration || g_registered.empty()) return;
  g_waiting_registration = false;
  Reply("registered " + g_registered.front());
  g_registered.erase(g_registered.begin());
}

void OnWatcherCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                   GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    g_registered.push_back(service);
    TakeRegistration();
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* OnWatcherProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

void OnWatcherName(GDBusConnection*, const gchar*, gpointer) { Reply("ok"); }
void OnWatcherNameLost(GDBusConnection*, const gchar*, gpointer) {}

bool WatcherCommand(const std::string& verb, const std::string& rest) {
  if (verb == "watcher") {
    if (!g_bus) {
      g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      GDBusNodeInfo* node = g_bus ? g_dbus_node_info_new_for_xml(kWatcherXml, nullptr) : nullptr;
      static const GDBusInterfaceVTable vtable = {OnWatcherCall, OnWatcherProperty, nullptr, {}};
      if (!node || !g_dbus_connection_register_object(g_bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                                      nullptr, nullptr, nullptr)) {
        Reply("error no session bus");
        return true;
      }
    }
    g_watcher_name = g_bus_own_name_on_connection(g_bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  OnWatcherName, OnWatcherNameLost, nullptr, nullptr);
  } else if (verb == "unwatch") {
    if (g_watcher_name) g_bus_unown_name(g_watcher_name);
    g_watcher_name = 0;
    // The release is on the wire before the test hears of it.
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
    Reply("ok");
  } else if (verb == "registered") {
    g_waiting_registration = true;
    TakeRegistration();
  } else if (verb == "call") {
    // call <service> <method> <x> <y>
    char service[256], method[64];
    int x = 0, y = 0;
    if (!g_bus || std::sscanf(rest.c_str(), "%255s %63s %d %d", service, method, &x, &y) != 4) {
      Reply("error usage");
      return true;
    }
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(g_bus, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                              method, g_variant_new("(ii)", x, y), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              20000, nullptr, &error);
    if (r) g_variant_unref(r);
    Reply(error ? std::string("error ") + error->message : "ok");
    g_clear_error(&error);
  } else if (verb == "item") {
    // item <service>: "item <icon width> <tooltip title>"
    GError* error = nullptr;
    GVariant* tip = g_bus ? g_dbus_connection_call_sync(
                                g_bus, rest.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"), G_VARIANT_TYPE("(v)"),
                                G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error)
                          : nullptr;
    GVariant* icon = g_bus ? g_dbus_connection_call_sync(
                                 g_bus, rest.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                 g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"),
                                 G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error)
                           : nullptr;
    if (!tip || !icon) {
      Reply(std::string("error ") + (error ? error->message : "no bus"));
    } else {
      GVariant *tv = nullptr, *iv = nullptr;
      g_variant_get(tip, "(v)", &tv);
      g_variant_get(icon, "(v)", &iv);
      const gchar* title = "";
      g_variant_get_child(tv, 2, "&s", &title);
      gint width = 0;
      if (g_variant_n_children(iv) > 0) {
        GVariant* first = g_variant_get_child_value(iv, 0);
        g_variant_get_child(first, 0, "i", &width);
        g_variant_unref(first);
      }
      Reply("item " + std::to_string(width) + " " + title);
      g_variant_unref(tv);
      g_variant_unref(iv);
    }
    if (tip) g_variant_unref(tip);
    if (icon) g_variant_unref(icon);
    g_clear_error(&error);
  } else {
    return false;
  }
  return true;
}

void Command(const std::string& line) {
  const size_t sp = line.find(' ');
  const std::string verb = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (verb == "window") {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w), rest.c_str());
    gtk_window_set_default_size(GTK_WINDOW(w), 200, 100);
    g_object_set_data(G_OBJECT(w), "reply", const_cast<char*>("window"));
    g_signal_connect(w, "map-event", G_CALLBACK(OnMapped), nullptr);
    gtk_widget_show_all(w);
  } else if (verb == "own") {
    const size_t s2 = rest.find(' ');
    g_owned.target = rest.substr(0, s2);
    g_owned.bytes = s2 == std::string::npos ? "" : rest.substr(s2 + 1);
    GtkTargetEntry entry{const_cast<char*>(g_owned.target.c_str()), 0, 0};
    gtk_clipboard_set_with_data(cb, &entry, 1, Get, Clear, nullptr);
    // The X server has taken the ownership before the test hears of it.
    gdk_display_sync(gdk_display_get_default());
    Reply("ok");
  } else if (verb == "ownhex") {
    const size_t s2 = rest.find(' ');
    g_owned.target = rest.substr(0, s2);
    g_owned.bytes.clear();
    const std::string hex = s2 == std::string::npos ? "" : rest.substr(s2 + 1);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) g_owned.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    GtkTargetEntry entry{const_cast<char*>(g_owned.target.c_str()), 0, 0};
    gtk_clipboard_set_with_data(cb, &entry, 1, Get, Clear, nullptr);
    // The X server has taken the ownership before the test hears of it.
    gdk_display_sync(gdk_display_get_default());
    Reply("ok");
  } else if (verb == "read") {
    GtkSelectionData* sel = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(rest.c_str(), FALSE));
    if (!sel || gtk_selection_data_get_length(sel) < 0) {
      Reply("none");
    } else {
      Reply("data " + Hex(gtk_selection_data_get_data(sel), gtk_selection_data_get_length(sel)));
    }
    if (sel) gtk_selection_data_free(sel);
  } else if (verb == "targets") {
    GdkAtom* atoms = nullptr;
    gint n = 0;
    std::string out = "targets";
    if (gtk_clipboard_wait_for_targets(cb, &atoms, &n)) {
      for (gint i = 0; i < n; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        out += std::string(" ") + name;
        g_free(name);
      }
      g_free(atoms);
    }
    Reply(out);
  } else if (verb == "dragsource") {
    // A URI holds no space: one line of the list per word.
    g_drag_uris.clear();
    for (char c : rest) g_drag_uris += c == ' ' ? std::string("\r\n") : std::string(1, c);
    GtkWidget* w = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(w), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(w), 100, 100);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(w), area);
    GtkTargetEntry entry{const_cast<char*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &entry, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(OnDragGet), nullptr);
    g_object_set_data(G_OBJECT(w), "reply", const_cast<char*>("drag"));
    g_signal_connect(w, "map-event", G_CALLBACK(OnMapped), nullptr);
    gtk_widget_show_all(w);
  } else if (!WatcherCommand(verb, rest)) {
    Reply("error unknown command");
  }
}

gboolean OnInput(GIOChannel* ch, GIOCondition cond, gpointer) {
  if (cond & G_IO_IN) {
    gchar* line = nullptr;
    gsize len = 0;
    const GIOStatus st = g_io_channel_read_line(ch, &line, &len, nullptr, nullptr);
    if (st == G_IO_STATUS_NORMAL && line) {
      std::string l(line, len);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
      g_free(line);
      Command(l);
      return TRUE;
    }
    g_free(line);
    if (st == G_IO_STATUS_AGAIN) return TRUE;
  }
  gtk_main_quit();
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) return 2;
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
  gtk_main();
  g_io_channel_unref(in);
  return 0;
}
