#include "platform/ui/gtk/gtk_menu_host.h"

#include <cwctype>

#include "platform/codepage/utf8.h"
#include "platform/ui/gtk/gtk_native.h"
#include "platform/ui/gtk/gtk_services.h"

namespace platform::ui::gtk {
namespace {

constexpr const char* kIndexKey = "orv-index";

bool Choosable(const MenuItem& item) { return !item.separator && !item.disabled; }

// The open popup of the service is still the one this host shows.
bool StillOpen(uint64_t serial) {
  const OpenMenu* m = CurrentPopupMenu();
  return m && m->serial == serial;
}

}  // namespace

GtkMenuHost::~GtkMenuHost() { Drop(); }

void GtkMenuHost::Open(const OpenMenu& menu) {
  Drop();
  serial_ = menu.serial;
  items_ = menu.items;
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (size_t i = 0; i < menu.items.size(); ++i) {
    const MenuItem& item = menu.items[i];
    GtkWidget* w = nullptr;
    if (item.separator) {
      w = gtk_separator_menu_item_new();
    } else {
      const std::string label = MnemonicLabel(item.text);
      if (item.checked) {
        w = gtk_check_menu_item_new_with_mnemonic(label.c_str());
        // Before the handler: setting the state activates the item.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
      } else {
        w = gtk_menu_item_new_with_mnemonic(label.c_str());
      }
      gtk_widget_set_sensitive(w, !item.disabled);
      g_object_set_data(G_OBJECT(w), kIndexKey, GINT_TO_POINTER(static_cast<int>(i)));
      g_signal_connect(w, "activate", G_CALLBACK(OnActivate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), w);
  }
  g_signal_connect(menu_, "deactivate", G_CALLBACK(OnDeactivate), this);
  g_signal_connect(menu_, "key-press-event", G_CALLBACK(OnKey), this);
  gtk_widget_show_all(menu_);

  // The menu grabs the pointer and keyboard with the device and time of a
  // trigger event; the popup is asked for in code, so one is made here.
  GdkDisplay* d = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = LastEventTime();
  trigger->button.button = 3;
  gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(d)));
  const GdkRectangle at{menu.at.x, menu.at.y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(menu_), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
}

void GtkMenuHost::Close(const OpenMenu& menu) {
  if (menu.serial == serial_) Drop();
}

void GtkMenuHost::Drop() {
  if (dismiss_source_) g_source_remove(dismiss_source_);
  dismiss_source_ = 0;
  if (!menu_) return;
  GtkWidget* m = menu_;
  menu_ = nullptr;
  serial_ = 0;
  g_signal_handlers_disconnect_by_data(m, this);
  GList* kids = gtk_container_get_children(GTK_CONTAINER(m));
  for (GList* k = kids; k; k = k->next) g_signal_handlers_disconnect_by_data(k->data, this);
  g_list_free(kids);
  gtk_menu_popdown(GTK_MENU(m));
  // Destroyed once GTK is out of the signal that may have brought us here
  // (an item's activation runs inside the menu's own handlers).
  g_idle_add(
      [](gpointer w) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(w));
        g_object_unref(w);
        return G_SOURCE_REMOVE;
      },
      m);
}

void GtkMenuHost::OnActivate(GtkMenuItem* item, gpointer self) {
  auto* h = static_cast<GtkMenuHost*>(self);
  const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kIndexKey));
  if (StillOpen(h->serial_)) FinishPopupMenu(index);
}

// GTK deactivates the menu before it activates the chosen item, so a
// dismissal is only taken once the activation had its turn.
void GtkMenuHost::OnDeactivate(GtkMenuShell*, gpointer self) {
  auto* h = static_cast<GtkMenuHost*>(self);
  if (!h->dismiss_source_) h->dismiss_source_ = g_idle_add(DismissLater, h);
}

gboolean GtkMenuHost::DismissLater(gpointer self) {
  auto* h = static_cast<GtkMenuHost*>(self);
  h->dismiss_source_ = 0;
  if (StillOpen(h->serial_)) FinishPopupMenu(-1);
  return G_SOURCE_REMOVE;
}

// A mnemonic chooses its item with or without Alt held (GTK's menus take it
// only without), as the menus of the original system do.
gboolean GtkMenuHost::OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* h = static_cast<GtkMenuHost*>(self);
  const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_upper(e->keyval));
  if (!c) return FALSE;
  for (size_t i = 0; i < h->items_.size(); ++i) {
    const MenuItem& item = h->items_[i];
    if (!Choosable(item)) continue;
    const wchar_t m = ParseMenuText(item.text).mnemonic;
    if (m && static_cast<gunichar>(std::towupper(m)) == g_unichar_toupper(c)) {
      if (StillOpen(h->serial_)) FinishPopupMenu(static_cast<int>(i));
      return TRUE;
    }
  }
  return FALSE;
}

std::string MnemonicLabel(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + 2);
  bool marked = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c == L'_') {
      out += L"__";
    } else if (c != L'&') {
      out += c;
    } else if (i + 1 < text.size()) {
      const wchar_t next = text[++i];
      if (next == L'&') {
        out += L'&';
      } else {
        // Only the first mark is the mnemonic, as ParseMenuText reads it.
        if (!marked && next != L'_') {
          out += L'_';
          marked = true;
        }
        out += next == L'_' ? std::wstring(L"__") : std::wstring(1, next);
      }
    }
  }
  return WideToUtf8(out);
}

}  // namespace platform::ui::gtk
