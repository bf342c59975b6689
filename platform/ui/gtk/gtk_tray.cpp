/*
 * Puts tray icons on the desktop and turns clicks on them into mouse messages for the window that
 * owns the icon. Show and Hide queue a change, an idle callback drains the queue on the GTK
 * thread, and Apply creates, refreshes or removes the item kept under its owner and id. A new item
 * becomes a bus object, becomes a GtkStatusIcon, or waits without a form. Bus and GTK callbacks
 * carry only the key and look the item up again. The free functions at the end read the current
 * host through g_impl.
 */
#include "platform/ui/gtk/gtk_tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/codepage/utf8.h"
#include "platform/ui/icons.h"
#include "platform/ui/messages.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::gtk {
namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr unsigned kIconSide = 32;
// Upper limit for one method call on the bus. NameHasOwner and RequestName run synchronously on
// the GTK thread, so each can hold it for up to 2 seconds.
constexpr int kBusTimeoutMs = 2000;

// The property types must match the variants that OnItemProperty builds, for instance (sa(iiay)ss)
// for ToolTip.
const char kItemXml[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='OverlayIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='AttentionIconPixmap' type='a(iiay)' access='read'/>"
    "<property name='AttentionMovieName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Activate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg type='i' direction='in'/><arg type='i' direction='in'/></method>"
    "<method name='Scroll'><arg type='i' direction='in'/><arg type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewAttentionIcon'/>"
    "<signal name='NewOverlayIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg type='s'/></signal>"
    "</interface></node>";

// Double clicks told apart by the desktop's time and distance; a third
// press starts anew.
class ClickTimer {
 public:
  // Tests a press against the one before it, then stores it. With a limit of 400 ms, presses on
  // one spot at 0, 300 and 500 ms give false, true, false: the second disarms the timer, so the
  // third cannot pair with it although only 200 ms have passed.
  bool IsDouble(int64_t ms, int x, int y) {
    int time = 400, distance = 5;
    if (GtkSettings* s = gtk_settings_get_default())
      g_object_get(s, "gtk-double-click-time", &time, "gtk-double-click-distance", &distance, nullptr);
    // Both limits are inclusive, and the distance is tested on each axis by itself.
    const bool dbl = armed_ && ms - last_ms_ <= time && std::abs(x - last_x_) <= distance &&
                     std::abs(y - last_y_) <= distance;
    armed_ = !dbl;
    last_ms_ = ms;
    last_x_ = x;
    last_y_ = y;
    return dbl;
  }

 private:
  bool armed_ = false;
  int64_t last_ms_ = 0;
  int last_x_ = 0, last_y_ = 0;
};

using Key = std::pair<WindowHandle, uint32_t>;

// What a bus object or a signal handler holds: the icon's key, looked up
// at each call (the item may be gone).
struct ItemRef {
  GtkTrayHost::Impl* impl;
  Key key;
};

// One icon, shown or waiting for a form. It has no destructor of its own, so Drop must release the
// connection and the status icon before the item is erased.
struct Item {
  TrayIcon icon;
  TrayForm form = TrayForm::kNone;
  ClickTimer clicks;
  // On the heap, since its raw address is the user data of the bus object and of the GTK signals;
  // Drop detaches those before it is freed.
  std::unique_ptr<ItemRef> ref;
  // The item form: a connection of its own, so its bus name goes with it.
  GDBusConnection* bus = nullptr;
  guint object_id = 0;
  std::string bus_name;
  // The status-icon form.
  GtkStatusIcon* status = nullptr;
};

std::shared_ptr<const Icon> PictureOf(const TrayIcon& icon) {
  return icon.icon_file.empty() ? LoadIconResource(icon.icon_number, kIconSide)
                                : LoadIconFile(icon.icon_file, kIconSide);
}

GVariant* NoPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The item's pixmaps: ARGB32 in network byte order.
GVariant* Pixmaps(const TrayIcon& icon) {
  std::shared_ptr<const Icon> p = PictureOf(icon);
  // The loop below relies on four bytes a pixel, 4096 for a 32 by 32 picture; a missing picture or
  // another length gives an empty array.
  if (!p || p->rgba.size() != size_t{p->size} * p->size * 4) return NoPixmaps();
  std::vector<uint8_t> argb(p->rgba.size());
  for (size_t i = 0; i + 3 < p->rgba.size(); i += 4) {
    // Alpha moves from last to first: a pixel stored as 10, 20, 30, 255 (red, green, blue, alpha)
    // is sent as 255, 10, 20, 30.
    argb[i] = p->rgba[i + 3];
    argb[i + 1] = p->rgba[i];
    argb[i + 2] = p->rgba[i + 1];
    argb[i + 3] = p->rgba[i + 2];
  }
  // The bytes are copied into the variant, so argb may end with this function. The tuple and the
  // array take over the floating references, so nothing is released here.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* one = g_variant_new("(ii@ay)", static_cast<gint>(p->size), static_cast<gint>(p->size), bytes);
  return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

// Returns a new reference that the caller must release. Without a usable picture it is a fully
// transparent square, so the status icon still gets a pixbuf.
GdkPixbuf* PixbufOf(const TrayIcon& icon) {
  std::shared_ptr<const Icon> p = PictureOf(icon);
  const int side = p ? static_cast<int>(p->size) : static_cast<int>(kIconSide);
  if (!p || p->rgba.size() != size_t{p->size} * p->size * 4) {
    GdkPixbuf* blank = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(blank, 0);
    return blank;
  }
  // g_bytes_new copies the pixels and the pixbuf keeps its own reference to the copy, so the
  // loaded picture need not outlive this call. A row is side * 4 bytes, 128 for a side of 32.
  GBytes* bytes = g_bytes_new(p->rgba.data(), p->rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, side, side, side * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

bool SessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  // No address: only a bus at the runtime folder's "bus", never one
  // launched on our behalf.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && g_file_test((std::string(runtime) + "/bus").c_str(), G_FILE_TEST_EXISTS);
}

// An XEmbed tray owns a selection named after its screen, _NET_SYSTEM_TRAY_S0 for screen 0; no
// owner means no tray. The display type is tested first because the Xlib calls need an X display,
// which a Wayland one is not.
bool XEmbedTrayExists() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d || !GDK_IS_X11_DISPLAY(d)) return false;
  Display* x = GDK_DISPLAY_XDISPLAY(d);
  char name[40];
  snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, name, False)) != None;
}

Point PointerPos() {
  Point p;
  GdkDisplay* d = gdk_display_get_default();
  GdkDevice* pointer = d ? gdk_seat_get_pointer(gdk_display_get_default_seat(d)) : nullptr;
  if (pointer) gdk_device_get_position(pointer, nullptr, &p.x, &p.y);
  return p;
}

// A connection of our own to the session bus: the shared one ends the
// process when the bus goes, and an item's bus name must go with its icon.
GDBusConnection* NewSessionConnection(GError** error) {
  // On failure the lookup or the connect fills error and the result is null; otherwise the caller
  // owns the connection.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
  GDBusConnection* bus =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, error)
              : nullptr;
  g_free(address);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

GtkTrayHost::Impl* g_impl = nullptr;

}  // namespace

// Queue is the entry for other threads and touches only the fields under mu. The rest belongs to
// the GTK thread.
struct GtkTrayHost::Impl {
  struct Change {
    bool show = false;
    TrayIcon icon;
  };

  // Taken where the host is constructed, so that must be the GTK thread; Apply compares with it
  // for the on_gtk_thread record.
  std::thread::id gtk_thread = std::this_thread::get_id();
  std::mutex mu;
  std::deque<Change> changes;  // guarded by mu
  bool scheduled = false;      // guarded by mu

  // GTK thread only.
  std::map<Key, std::unique_ptr<Item>> items;
  std::vector<AppliedTrayChange> applied;
  GDBusNodeInfo* node = nullptr;
  GDBusConnection* session = nullptr;
  // Set at the first attempt whatever its result, so this host does not try an unreachable session
  // bus again.
  bool session_tried = false;
  guint watch_id = 0;
  bool watcher_present = false;
  bool watch_settled = false;  // the watch has told of the watcher once
  bool told_none = false;
  // Raised for each bus name asked for, also a refused one, so two items of this host do not get
  // the same name.
  int serial = 0;

  void Queue(Change c) {
    std::lock_guard<std::mutex> lock(mu);
    changes.push_back(std::move(c));
    // One idle callback serves a burst: three Shows before the loop runs leave three changes and
    // one Drain.
    if (scheduled) return;
    scheduled = true;
    g_idle_add(&Impl::Drain, this);  // GLib's default context: the GTK thread's loop
  }

  // Takes the whole queue under the lock but applies it after unlocking, so Show and Hide need not
  // wait for the bus calls in Apply. scheduled is cleared in the same locked block, so a change
  // queued after it starts a new idle callback.
  static gboolean Drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::deque<Change> now;
    {
      std::lock_guard<std::mutex> lock(self->mu);
      now.swap(self->changes);
      self->scheduled = false;
    }
    for (Change& c : now) self->Apply(c);
    return G_SOURCE_REMOVE;
  }

  Item* Find(const Key& key) {
    auto it = items.find(key);
    return it == items.end() ? nullptr : it->second.get();
  }

  // A Show for a known key replaces the icon's data and keeps its form. A Hide for an unknown key
  // only leaves its record in applied.
  void Apply(const Change& c) {
    const Key key{c.icon.owner, c.icon.id};
    applied.push_back(AppliedTrayChange{c.icon.owner, c.icon.id, c.show, c.icon.tooltip,
                                        std::this_thread::get_id() == gtk_thread});
    if (!c.show) {
      auto it = items.find(key);
      if (it == items.end()) return;
      Drop(*it->second);
      items.erase(it);
      return;
    }
    if (Item* item = Find(key)) {
      item->icon = c.icon;
      Refresh(*item);
      return;
    }
    auto item = std::make_unique<Item>();
    item->icon = c.icon;
    item->ref = std::make_unique<ItemRef>(ItemRef{this, key});
    Item& it = *item;
    // Stored before Place, because callbacks reach the item through Find, and kept even when no
    // form is found, so that WatcherCame can give it one later.
    items[key] = std::move(item);
    Place(it);
  }

  // Gives a new icon the first form that the desktop offers.
  void Place(Item& item) {
    if (WatcherPresent() && MakeBusItem(item)) return;
    if (XEmbedTrayExists()) {
      MakeStatusIcon(item);
      return;
    }
    item.form = TrayForm::kNone;
    if (!told_none) {
      told_none = true;
      Log(LogLevel::kWarning,
          "tray: no StatusNotifierWatcher on the session bus and no XEmbed tray; the tray icon is not shown");
    }
  }

  // The signals carry no data: a host that hears them reads the properties again, and
  // OnItemProperty answers from the new icon.
  void Refresh(Item& item) {
    if (item.form == TrayForm::kStatusNotifierItem) {
      for (const char* signal : {"NewIcon", "NewToolTip", "NewTitle"})
        g_dbus_connection_emit_signal(item.bus, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
    } else if (item.form == TrayForm::kStatusIcon) {
      SetStatusPicture(item);
    }
  }

  // MakeBusItem also calls this for a half-built item, whose object_id may still be 0, so each
  // part is tested by itself.
  void Drop(Item& item) {
    if (item.bus) {
      if (item.object_id) g_dbus_connection_unregister_object(item.bus, item.object_id);
      g_dbus_connection_close_sync(item.bus, nullptr, nullptr);  // the bus name goes: hosts drop the item
      g_object_unref(item.bus);
      item.bus = nullptr;
    }
    if (item.status) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      g_signal_handlers_disconnect_by_data(item.status, item.ref.get());
      gtk_status_icon_set_visible(item.status, FALSE);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(item.status);
      item.status = nullptr;
    }
  }

  // --- the session bus and the watcher ---

  bool WatcherPresent() {
    // Only the first call asks the bus. It uses a synchronous NameHasOwner because the watch
    // reports later, through the main loop, and Place needs an answer now; from then on the watch
    // callbacks keep watcher_present current.
    if (!session_tried) {
      session_tried = true;
      if (!SessionBusConfigured()) return false;
      GError* error = nullptr;
      session = NewSessionConnection(&error);
      if (!session) {
        Log(LogLevel::kWarning, std::string("tray: no session bus: ") + (error ? error->message : "?"));
        g_clear_error(&error);
        return false;
      }
      GVariant* r = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
                                                &error);
      if (r) {
        gboolean has = FALSE;
        g_variant_get(r, "(b)", &has);
        watcher_present = has;
        g_variant_unref(r);
      }
      g_clear_error(&error);
      watch_id = g_bus_watch_name_on_connection(session, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE, &Impl::OnAppeared,
                                                &Impl::OnVanished, this, nullptr);
    }
    return session && watcher_present;
  }

  static void OnAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // The first report of the watch only settles the state. A watcher present from the start
    // causes no WatcherCame, but one that vanishes and appears does; an absent one is first
    // reported as vanished, so its later arrival counts too.
    const bool again = self->watch_settled && !self->watcher_present;
    self->watcher_present = true;
    self->watch_settled = true;
    if (again) self->WatcherCame();
  }
  static void OnVanished(GDBusConnection*, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->watcher_present = false;
    self->watch_settled = true;
  }

  // A watcher (again): our items register anew, icons without a form get one,
  // and the windows hear "TaskbarCreated".
  void WatcherCame() {
    // Icons that already took the status-icon form keep it. When MakeBusItem fails here, the form
    // stays kNone and the next watcher gives another chance.
    for (auto& entry : items) {
      Item& item = *entry.second;
      if (item.form == TrayForm::kStatusNotifierItem) Register(item);
      else if (item.form == TrayForm::kNone) MakeBusItem(item);
    }
    TrayHostAppeared();
  }

  // Goes from connection to object to name to registration. The object is exported before the name
  // is requested, so whoever finds the name also finds the object behind it. A false result lets
  // Place go on to the XEmbed tray.
  bool MakeBusItem(Item& item) {
    if (!node) node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    GError* error = nullptr;
    GDBusConnection* bus = NewSessionConnection(&error);
    if (!bus) {
      Log(LogLevel::kWarning, std::string("tray: the item's bus connection failed: ") + (error ? error->message : "?"));
      g_clear_error(&error);
      return false;
    }
    static const GDBusInterfaceVTable vtable = {&Impl::OnItemCall, &Impl::OnItemProperty, nullptr, {}};
    item.bus = bus;
    item.object_id =
        g_dbus_connection_register_object(bus, kItemPath, node->interfaces[0], &vtable, item.ref.get(), nullptr, &error);
    item.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    GVariant* r = item.object_id
                      ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "RequestName",
                                                    g_variant_new("(su)", item.bus_name.c_str(), 4u /* no queue */),
                                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
                                                    nullptr, &error)
                      : nullptr;
    guint32 got = 0;
    if (r) {
      g_variant_get(r, "(u)", &got);
      g_variant_unref(r);
    }
    // got stays 0 when the object was not registered or the call failed, so this one test covers
    // those cases and a name that another connection owns.
    if (got != 1 /* primary owner */) {
      Log(LogLevel::kWarning, "tray: the item's bus name " + item.bus_name + " is not ours" +
                                  (error ? std::string(": ") + error->message : std::string()));
      g_clear_error(&error);
      Drop(item);
      return false;
    }
    item.form = TrayForm::kStatusNotifierItem;
    Register(item);
    return true;
  }

  // Asynchronous: the watcher may be slow (or live on this very thread).
  void Register(Item& item) {
    // The callback gets no item pointer, so the icon may be hidden before the reply comes; a
    // refusal is logged and the item keeps its form.
    g_dbus_connection_call(item.bus, kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", item.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
                           nullptr, &Impl::OnRegistered, nullptr);
  }
  static void OnRegistered(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (r) g_variant_unref(r);
    if (error) {
      Log(LogLevel::kWarning, std::string("tray: the watcher refused the item: ") + error->message);
      g_error_free(error);
    }
  }

  static void OnItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                         GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    // Other methods, and calls for an icon that is gone, still reach the empty reply at the end,
    // so the caller does not wait for its timeout.
    auto* ref = static_cast<ItemRef*>(data);
    Item* item = ref->impl->Find(ref->key);
    const std::string m = method;
    if (item && (m == "Activate" || m == "ContextMenu")) {
      gint x = 0, y = 0;
      g_variant_get(params, "(ii)", &x, &y);
      const Point at{x, y};
      if (m == "ContextMenu") {
        DeliverTrayMouse(ref->key.first, ref->key.second, WM_RBUTTONDOWN, at);
      } else {
        // Microseconds become milliseconds. The status-icon form passes event times instead, but
        // each item has its own timer and sees only one of the two clocks.
        const bool dbl = item->clicks.IsDouble(g_get_monotonic_time() / 1000, x, y);
        DeliverTrayMouse(ref->key.first, ref->key.second, WM_LBUTTONDOWN, at);
        if (dbl) DeliverTrayMouse(ref->key.first, ref->key.second, WM_LBUTTONDBLCLK, at);
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* OnItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                  GError** error, gpointer data) {
    auto* ref = static_cast<ItemRef*>(data);
    Item* item = ref->impl->Find(ref->key);
    // GDBus expects either a value or null with error set, so a missing icon must fill error.
    if (!item) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the icon is gone");
      return nullptr;
    }
    const std::string p = name, tip = WideToUtf8(item->icon.tooltip);
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(g_get_prgname() ? g_get_prgname() : "orvane");
    if (p == "Title") return g_variant_new_string(tip.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return Pixmaps(item->icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return NoPixmaps();
    // The fields are icon name, pixmaps, title and text; the tooltip goes in as the title and the
    // others stay empty.
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", NoPixmaps(), tip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);  // a right click asks us for the menu
    if (p == "Menu") return g_variant_new_object_path("/NO_DBUSMENU");
    return g_variant_new_string("");  // the icon, overlay and attention names, the movie
  }

  // --- the status-icon form ---

  void MakeStatusIcon(Item& item) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    item.status = gtk_status_icon_new();
    SetStatusPicture(item);
    // GTK sends query-tooltip only while this is set, and OnStatusTooltip needs it for both the
    // text and the hover message.
    gtk_status_icon_set_has_tooltip(item.status, TRUE);
    g_signal_connect(item.status, "button-press-event", G_CALLBACK(&Impl::OnStatusPress), item.ref.get());
    g_signal_connect(item.status, "query-tooltip", G_CALLBACK(&Impl::OnStatusTooltip), item.ref.get());
    gtk_status_icon_set_visible(item.status, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    item.form = TrayForm::kStatusIcon;
  }

  void SetStatusPicture(Item& item) {
    GdkPixbuf* pixbuf = PixbufOf(item.icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_pixbuf(item.status, pixbuf);
    gtk_status_icon_set_title(item.status, WideToUtf8(item.icon.tooltip).c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
  }

  static gboolean OnStatusPress(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
    auto* ref = static_cast<ItemRef*>(data);
    Item* item = ref->impl->Find(ref->key);
    // GDK's own double-press events are not passed on: the second press is the double click.
    if (!item || e->type != GDK_BUTTON_PRESS) return TRUE;
    const Point at{static_cast<int>(e->x_root), static_cast<int>(e->y_root)};
    if (e->button == 1) {
      // The second press is delivered as the double click alone, whereas the item form sends a
      // button-down before it.
      const bool dbl = item->clicks.IsDouble(e->time, at.x, at.y);
      DeliverTrayMouse(ref->key.first, ref->key.second, dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, at);
    } else if (e->button == 3) {
      DeliverTrayMouse(ref->key.first, ref->key.second, WM_RBUTTONDOWN, at);
    }
    return TRUE;
  }

  // Hover: GTK asks for the tooltip while the pointer rests on the icon.
  static gboolean OnStatusTooltip(GtkStatusIcon*, gint, gint, gboolean keyboard, GtkTooltip* tooltip, gpointer data) {
    auto* ref = static_cast<ItemRef*>(data);
    Item* item = ref->impl->Find(ref->key);
    if (!item) return FALSE;
    // A tooltip asked for by keyboard says nothing about the pointer, so no move is sent.
    if (!keyboard) DeliverTrayMouse(ref->key.first, ref->key.second, WM_MOUSEMOVE, PointerPos());
    const std::string tip = WideToUtf8(item->icon.tooltip);
    gtk_tooltip_set_text(tooltip, tip.c_str());
    // FALSE for an empty text keeps an empty tooltip from showing; the hover message has been sent
    // by then.
    return !tip.empty();
  }
};

GtkTrayHost::GtkTrayHost() : impl_(std::make_unique<Impl>()) { g_impl = impl_.get(); }

// Each item's connection or status icon is released only by Drop, so the items go first.
// Unwatching then ends OnAppeared and OnVanished, which were given this Impl's address.
GtkTrayHost::~GtkTrayHost() {
  for (auto& entry : impl_->items) impl_->Drop(*entry.second);
  if (impl_->watch_id) g_bus_unwatch_name(impl_->watch_id);
  if (impl_->session) g_object_unref(impl_->session);
  if (impl_->node) g_dbus_node_info_unref(impl_->node);
  // A host constructed later has already replaced the pointer, and then it must stay.
  if (g_impl == impl_.get()) g_impl = nullptr;
}

void GtkTrayHost::Show(const TrayIcon& icon) { impl_->Queue(Impl::Change{true, icon}); }

// A removal needs only the key; the other fields keep their defaults, also in the record that
// Apply makes.
void GtkTrayHost::Hide(WindowHandle owner, uint32_t id) {
  TrayIcon icon;
  icon.owner = owner;
  icon.id = id;
  impl_->Queue(Impl::Change{false, icon});
}

std::vector<AppliedTrayChange> AppliedTrayChanges() {
  return g_impl ? g_impl->applied : std::vector<AppliedTrayChange>{};
}

TrayForm TrayFormOf(WindowHandle owner, uint32_t id) {
  Item* item = g_impl ? g_impl->Find(Key{owner, id}) : nullptr;
  return item ? item->form : TrayForm::kNone;
}

std::string TrayItemBusName(WindowHandle owner, uint32_t id) {
  Item* item = g_impl ? g_impl->Find(Key{owner, id}) : nullptr;
  return item && item->form == TrayForm::kStatusNotifierItem ? item->bus_name : std::string();
}

// Writes screen only on success. An area of 24 by 24 at 100, 5 becomes the rectangle 100, 5, 124,
// 29.
bool TrayStatusIconRect(WindowHandle owner, uint32_t id, Rect* screen) {
  Item* item = g_impl ? g_impl->Find(Key{owner, id}) : nullptr;
  if (!item || !item->status) return false;
  GdkRectangle area;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const bool ok = gtk_status_icon_is_embedded(item->status) &&
                  gtk_status_icon_get_geometry(item->status, nullptr, &area, nullptr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ok || area.width <= 0) return false;
  *screen = Rect{area.x, area.y, area.x + area.width, area.y + area.height};
  return true;
}

}  // namespace platform::ui::gtk
