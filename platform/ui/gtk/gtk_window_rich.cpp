// The window's part in its rich edits' native views: making one for each
// rich edit of the tree, handing it the window's key and pointer handling,
// and reading back what it shows.
#include "platform/ui/gtk/gtk_rich_view.h"
#include "platform/ui/gtk/gtk_window_host.h"
#include "platform/ui/gtk/native_style.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/skin_window.h"

namespace platform::ui::gtk {

// Finds or makes the view stored under the edit's id, then syncs it on each call, so a new view
// gets its first sync in the same pass. The callbacks that take an id look the control up again
// when they run, so they capture no control that may since have left the tree.
void WindowHost::SyncRich(RichEdit* edit, PaintManager& pm) {
  auto it = riches_.find(edit->Id());
  if (it == riches_.end()) {
    RichView::Host host;
    host.key = [this](GdkEventKey* e, bool down) { return !detached_ && Key(e, down, true); };
    host.button = [this](GdkEventButton* e, bool down) {
      if (detached_) return;
      if (down) Press(e);
      else Release(e);
    };
    host.focused = [this](uint64_t id) {
      // Focus reports that arrive while syncing_ is set are dropped, so they do not feed back into
      // the control tree.
      if (syncing_) return;
      SkinWindow* skin = Skin();
      if (!skin) return;
      PaintManager& m = skin->GetPaintManager();
      Control* c = m.FindById(id);
      if (c && m.GetFocus() != c) skin->RunInMessage([&] { m.SetFocus(c); });
    };
    host.model = [this](uint64_t id) -> RichEdit* {
      SkinWindow* skin = Skin();
      Control* c = skin ? skin->GetPaintManager().FindById(id) : nullptr;
      return c ? static_cast<RichEdit*>(c->GetInterface("RichEdit")) : nullptr;
    };
    it = riches_.emplace(edit->Id(), std::make_unique<RichView>(edit, fixed_, images_, pm.GetResourcePath(), host))
             .first;
  }
  it->second->Sync(edit, pm, BackgroundUnder(edit));
}

// Asks the rich views first, then the plain entries. False means that neither map has the id, and
// the outputs are then left untouched.
bool WindowHost::NativeState(uint64_t control_id, std::string* utf8, int* sel_start, int* sel_end) const {
  auto rich = riches_.find(control_id);
  if (rich != riches_.end()) {
    rich->second->State(utf8, sel_start, sel_end);
    return true;
  }
  auto it = edits_.find(control_id);
  if (it == edits_.end()) return false;
  GtkWidget* w = it->second.entry;
  if (utf8) *utf8 = gtk_entry_get_text(GTK_ENTRY(w));
  gint s = 0, e = 0;
  // Without a selection both ends become the caret position, so a caret at 3 gives 3 and 3. These
  // offsets count characters, not UTF-8 bytes.
  if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(w), &s, &e)) s = e = gtk_editable_get_position(GTK_EDITABLE(w));
  if (sel_start) *sel_start = s;
  if (sel_end) *sel_end = e;
  return true;
}

int WindowHost::NativePictureCount(uint64_t control_id) const {
  auto rich = riches_.find(control_id);
  return rich == riches_.end() ? -1 : rich->second->PictureCount();
}

}  // namespace platform::ui::gtk
