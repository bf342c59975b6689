#pragma once
// Popup menus as GtkMenu at a screen point: check items, insensitive items,
// separators and mnemonics; the user's choice or dismissal goes back through
// FinishPopupMenu. GTK thread only.
#include <gtk/gtk.h>

#include "platform/ui/popup_menu.h"

namespace platform::ui::gtk {

class GtkMenuHost : public MenuHost {
 public:
  ~GtkMenuHost() override;
  void Open(const OpenMenu& menu) override;
  void Close(const OpenMenu& menu) override;

  GtkWidget* current() const { return menu_; }

 private:
  static void OnActivate(GtkMenuItem* item, gpointer self);
  static void OnDeactivate(GtkMenuShell*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self);
  static gboolean DismissLater(gpointer self);
  void Drop();

  GtkWidget* menu_ = nullptr;
  uint64_t serial_ = 0;  // the service's serial of the popup shown
  std::vector<MenuItem> items_;
  guint dismiss_source_ = 0;
};

}  // namespace platform::ui::gtk
