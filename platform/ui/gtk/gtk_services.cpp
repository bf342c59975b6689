/*
 * Holds one instance of each service host and registers them with the toolkit, then reads the open
 * popup menu back from its live widgets. The query functions start from the menu host's current
 * widget and report nothing, false or 0 when the hosts are not made yet or no menu is open. They
 * ask GTK for labels, state and position, so the answers are what is shown and not what was
 * requested.
 */
#include "platform/ui/gtk/gtk_services.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/ui/gtk/gtk_attention.h"
#include "platform/ui/gtk/gtk_clipboard.h"
#include "platform/ui/gtk/gtk_dialogs.h"
#include "platform/ui/gtk/gtk_hotkeys.h"
#include "platform/ui/gtk/gtk_input_grab.h"
#include "platform/ui/gtk/gtk_menu_host.h"
#include "platform/ui/gtk/gtk_native.h"
#include "platform/ui/gtk/gtk_tray.h"

namespace platform::ui::gtk {
namespace {

// Made once on the GTK thread and kept for the process, like the backend.
struct Hosts {
  GtkMenuHost menus;
  GtkBoxHost boxes;
  GtkFileDialogHost files;
  GtkHotKeyHost hotkeys;
  GtkAttentionHost attention;
  GtkIconHost icons;
  GtkClipboardHost clipboard;
  GtkTrayHost tray;
  GtkInputGrabHost grabs;
};
Hosts* g_hosts = nullptr;

}  // namespace

void InstallServiceHosts() {
  // A second call registers the same objects again, so pointers handed out earlier stay valid.
  if (!g_hosts) g_hosts = new Hosts;
  InstallMenuHost(&g_hosts->menus);
  InstallBoxHost(&g_hosts->boxes);
  InstallFileDialogHost(&g_hosts->files);
  InstallHotKeyHost(&g_hosts->hotkeys);
  InstallAttentionHost(&g_hosts->attention);
  InstallIconHost(&g_hosts->icons);
  InstallClipboardHost(&g_hosts->clipboard);
  InstallTrayHost(&g_hosts->tray);
  InstallInputGrabHost(&g_hosts->grabs);
}

std::vector<ShownMenuItem> ShownPopupMenu() {
  std::vector<ShownMenuItem> out;
  GtkWidget* menu = g_hosts ? g_hosts->menus.current() : nullptr;
  if (!menu) return out;
  // The list belongs to the caller but the widgets stay the menu's, so only the list is freed.
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* k = kids; k; k = k->next) {
    GtkWidget* item = GTK_WIDGET(k->data);
    ShownMenuItem s;
    s.sensitive = gtk_widget_get_sensitive(item);
    if (GTK_IS_CHECK_MENU_ITEM(item)) s.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    GtkWidget* label = GTK_IS_SEPARATOR_MENU_ITEM(item) ? nullptr : gtk_bin_get_child(GTK_BIN(item));
    if (label && GTK_IS_LABEL(label)) {
      s.text = gtk_label_get_text(GTK_LABEL(label));
      const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(label));
      // GTK reports a label without a mnemonic as VoidSymbol, which becomes 0 here; a mnemonic on
      // F comes out as the keyval of f.
      s.mnemonic = key == GDK_KEY_VoidSymbol ? 0 : gdk_keyval_to_lower(key);
    }
    out.push_back(s);
  }
  g_list_free(kids);
  return out;
}

bool PopupMenuItemRect(size_t index, Rect* screen) {
  GtkWidget* menu = g_hosts ? g_hosts->menus.current() : nullptr;
  if (!menu) return false;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(menu));
  // An index past the end gives null, which ScreenRectOf answers with false.
  GtkWidget* item = static_cast<GtkWidget*>(g_list_nth_data(kids, static_cast<guint>(index)));
  g_list_free(kids);
  return ScreenRectOf(item, screen);
}

unsigned long PopupMenuXWindow() {
  GtkWidget* menu = g_hosts ? g_hosts->menus.current() : nullptr;
  // The menu sits inside a popup toplevel of its own, and it is that window's XID that is
  // reported, once it is mapped.
  GtkWidget* top = menu ? gtk_widget_get_toplevel(menu) : nullptr;
  GdkWindow* gw = top ? gtk_widget_get_window(top) : nullptr;
  return gw && gtk_widget_get_mapped(top) ? gdk_x11_window_get_xid(gw) : 0;
}

}  // namespace platform::ui::gtk
