/*
 * Bridges GTK signals and the toolkit's message procedure for one top-level window. A static
 * handler opens a HandlerScope, turns its event into messages through Send, and ends in
 * AfterInput, which matches the native widgets to the control tree and asks for a redraw. A
 * message may destroy the window, so Send reports whether the host is still attached, and the
 * scope delays freeing it until the outermost handler returns. Text travels both ways between
 * controls and GTK entries; syncing_ and synced_text stop one side's change from echoing back.
 * Keys pass through the input method first unless Control or Alt is held.
 */
#include "platform/ui/gtk/gtk_window_host.h"

#include <gdk/gdkkeysyms.h>

#include <cmath>

#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/gtk/gtk_automation.h"
#include "platform/ui/gtk/gtk_keys.h"
#include "platform/ui/gtk/gtk_rich_view.h"
#include "platform/ui/gtk/native_style.h"
#include "platform/ui/gtk/pango_text.h"
#include "platform/ui/loop.h"
#include "platform/ui/messages.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/skin_window.h"

namespace platform::ui::gtk {
namespace {

// Counts the handlers now on the stack, for all hosts together: GTK can emit a signal inside
// another handler, and only the outermost one may free hosts.
int g_depth = 0;
// Hosts already detached but still in memory, because a handler on the stack may yet read their
// members.
std::vector<WindowHost*> g_graveyard;
guint g_focus_check = 0;  // the pending check whether another program took the keyboard

constexpr int64_t kAltContext = int64_t{1} << 29;  // lParam bit of a key with Alt held

// Calls f once per code point, not per byte. The text must be valid UTF-8, since g_utf8_next_char
// trusts the lead byte for the length; an empty string makes no call.
void EachChar(const std::string& utf8, const std::function<void(uint32_t)>& f) {
  for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) f(g_utf8_get_char(p));
}

}  // namespace

HandlerScope::HandlerScope() { ++g_depth; }

// The list is swapped into a local before the deletes, so a destructor that opens a scope or
// releases another host cannot change the vector being walked.
HandlerScope::~HandlerScope() {
  if (--g_depth > 0) return;
  std::vector<WindowHost*> dead;
  dead.swap(g_graveyard);
  for (WindowHost* h : dead) delete h;
}

// Detaching happens at once even when the delete has to wait, so a host in the graveyard gets no
// more signals and its Send returns false.
void HandlerScope::Release(WindowHost* host) {
  host->Detach();
  if (g_depth > 0) g_graveyard.push_back(host);
  else delete host;
}

size_t HandlerScope::Pending() { return g_graveyard.size(); }

WindowHost::WindowHost(WindowHandle handle, const NativeWindowSpec& params, ImageCache* images,
                       LayoutCache* layouts)
    : handle_(handle), images_(images), layouts_(layouts), style_(params.style), rect_(params.rect) {
  const bool popup = (params.style & WindowStyle::kTool) != 0;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK keeps its own reference to a top-level. This one belongs to the host and keeps window_
  // valid until the destructor's unref, even after gtk_widget_destroy.
  g_object_ref_sink(window_);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), TRUE);
  if (popup) {
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), TRUE);
  }
  // Both hints are needed: one stops the window from taking the keyboard when it is mapped, the
  // other tells the window manager not to give it focus later.
  if (params.style & WindowStyle::kNoActivate) {
    gtk_window_set_focus_on_map(GTK_WINDOW(window_), FALSE);
    gtk_window_set_accept_focus(GTK_WINDOW(window_), FALSE);
  }
  gtk_window_set_keep_above(GTK_WINDOW(window_), (params.style & WindowStyle::kTopmost) != 0);
  fixed_ = gtk_fixed_new();
  area_ = gtk_drawing_area_new();
  gtk_widget_set_can_focus(area_, TRUE);
  // Pointer events are taken on the top-level (whichever of its GDK windows
  // GDK routes them to) in the top-level's coordinates.
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK |
                                   GDK_ENTER_NOTIFY_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK |
                                   GDK_FOCUS_CHANGE_MASK);
  gtk_fixed_put(GTK_FIXED(fixed_), area_, 0, 0);
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  gtk_widget_show(area_);
  gtk_widget_show(fixed_);
  // Each connection passes this as its data, which is the key Detach uses to disconnect them. A
  // handler connected with other data would outlive the host.
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(window_, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKeyRelease), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(OnFocusOut), this);
  // The system's input method (IBus, Fcitx, ... or GTK's own simple one).
  im_ = gtk_im_multicontext_new();
  g_signal_connect(im_, "commit", G_CALLBACK(OnCommit), this);
  g_signal_connect(im_, "preedit-start", G_CALLBACK(OnPreeditStart), this);
  g_signal_connect(im_, "preedit-end", G_CALLBACK(OnPreeditEnd), this);
  g_signal_connect(area_, "focus-in-event", G_CALLBACK(OnAreaFocusIn), this);
  g_signal_connect(area_, "focus-out-event", G_CALLBACK(OnAreaFocusOut), this);
  // Realizing creates the GdkWindow without showing it. The input method needs that window on the
  // next line, so the order matters.
  gtk_widget_realize(window_);
  gtk_im_context_set_client_window(im_, gtk_widget_get_window(window_));
  SetRect(params.rect);
}

// Detach comes first so that tearing down widgets cannot call back into a half-destroyed host.
// Rich views and style providers go before the top-level, whose destruction takes the remaining
// child widgets with it.
WindowHost::~WindowHost() {
  Detach();
  riches_.clear();
  for (auto& e : edits_)
    if (e.second.provider) g_object_unref(e.second.provider);
  edits_.clear();
  if (im_) {
    gtk_im_context_set_client_window(im_, nullptr);
    g_object_unref(im_);
  }
  if (window_) {
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
}

// Runs once; later calls return at the flag, so Release followed by the destructor is fine. The
// pointer grab is given up here because no button release will reach the host any more. Hiding
// comes last, when the focus and leave events it causes find no handler.
void WindowHost::Detach() {
  if (detached_) return;
  detached_ = true;
  if (dragging_) {
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    dragging_ = false;
  }
  g_signal_handlers_disconnect_by_data(area_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(im_, this);
  for (auto& e : edits_) g_signal_handlers_disconnect_by_data(e.second.entry, this);
  gtk_widget_hide(window_);
}

// Looks the window up by handle on each call instead of keeping a pointer. A null result covers a
// detached host, an unknown handle and a window already being destroyed.
Window* WindowHost::CoreWindow() const {
  if (detached_) return nullptr;
  Window* w = Window::FromHandle(handle_);
  return w && !w->IsDestroying() ? w : nullptr;
}

SkinWindow* WindowHost::Skin() const { return dynamic_cast<SkinWindow*>(CoreWindow()); }

// A false result means the caller must stop working on the window. The check after Dispatch reads
// a member of a host that the message may have released, so it relies on an open HandlerScope. The
// result is stored even when the window went away during the message.
bool WindowHost::Send(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result) {
  Window* w = CoreWindow();
  if (!w) return false;
  const int64_t r = w->Dispatch(code, wparam, lparam);
  if (result) *result = r;
  return !detached_;
}

bool WindowHost::IsMapped() const { return window_ && gtk_widget_get_mapped(window_); }

// GTK sizes must be at least one pixel, so a rectangle 0 wide and 30 high gives a 1 by 30 window
// while rect_ keeps the real value. The size request changes before the resize because GTK does
// not shrink a window below what its content requests.
void WindowHost::SetRect(const Rect& r) {
  rect_ = r;
  const int w = std::max(1, r.Width()), h = std::max(1, r.Height());
  gtk_widget_set_size_request(area_, w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  gtk_window_move(GTK_WINDOW(window_), r.left, r.top);
  ApplyShape();
  QueueFrame();
}

void WindowHost::SetShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (!shown) {
    gtk_widget_hide(window_);
    return;
  }
  // A window manager may place a window afresh when it is mapped, so the position is given again
  // before showing.
  gtk_window_move(GTK_WINDOW(window_), rect_.left, rect_.top);
  SyncNatives();
  gtk_widget_show(window_);
  if (!(style_ & WindowStyle::kNoActivate)) gtk_window_present(GTK_WINDOW(window_));
  QueueFrame();
}

void WindowHost::SetTitle(const std::string& utf8) { gtk_window_set_title(GTK_WINDOW(window_), utf8.c_str()); }

void WindowHost::SetMinimized(bool minimized) {
  if (minimized) gtk_window_iconify(GTK_WINDOW(window_));
  else gtk_window_deiconify(GTK_WINDOW(window_));
}

// Only the topmost bit takes effect here; SetShown reads kNoActivate from style_ the next time it
// shows the window.
void WindowHost::SetStyle(uint32_t style) {
  style_ = style;
  gtk_window_set_keep_above(GTK_WINDOW(window_), (style & WindowStyle::kTopmost) != 0);
}

// GTK merges queued draws, so OnDraw copies the wanted count instead of adding one. If wanted goes
// from 1 to 4 through three calls, a single draw sets drawn to 4 and FrameIsCurrent becomes true.
void WindowHost::QueueFrame() {
  if (detached_) return;
  ++frames_wanted_;
  gtk_widget_queue_draw(area_);
}

GtkWidget* WindowHost::NativeFor(uint64_t control_id) const {
  if (auto rich = riches_.find(control_id); rich != riches_.end()) return rich->second->outer();
  auto it = edits_.find(control_id);
  return it == edits_.end() ? nullptr : it->second.entry;
}

// Differs from NativeFor only for rich views, where the scrolled window is what gets placed but
// the view inside it takes the keys. An entry plays both parts.
GtkWidget* WindowHost::FocusWidgetFor(uint64_t control_id) const {
  if (auto rich = riches_.find(control_id); rich != riches_.end()) return rich->second->view();
  return NativeFor(control_id);
}

// ---- drawing

gboolean WindowHost::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  SkinWindow* skin = h->Skin();
  // Filled by the painter's callback below. Clearing it before the skin check means a frame
  // without a skin window reports no texts instead of the previous frame's.
  h->frame_texts_.clear();
  if (skin) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Rounds outwards so partly covered pixels are painted too: a clip from 10.4 to 20.2 becomes
    // 10 to 21.
    const Rect dirty{static_cast<int>(std::floor(x1)), static_cast<int>(std::floor(y1)),
                     static_cast<int>(std::ceil(x2)), static_cast<int>(std::ceil(y2))};
    PaintManager& pm = skin->GetPaintManager();
    CairoPainter painter(cr, h->images_, h->layouts_, pm.GetResourcePath(),
                         [h](const DrawnText& t) { h->frame_texts_.push_back(t); });
    PaintTree(pm, painter, dirty);
  }
  h->last_texts_ = h->frame_texts_;
  TraceFrameTexts(h->handle_, h->last_texts_);
  h->frames_drawn_ = h->frames_wanted_;
  return TRUE;
}

// ---- native edits

void WindowHost::MakeEdit(Edit* edit) {
  NativeEdit n;
  n.entry = gtk_entry_new();
  // An entry otherwise asks for a default width of many characters, which would keep it from
  // fitting a narrow control.
  gtk_entry_set_width_chars(GTK_ENTRY(n.entry), 1);
  gtk_entry_set_has_frame(GTK_ENTRY(n.entry), FALSE);
  // Drops go to the window's drop target, not into the entry's text.
  gtk_drag_dest_unset(n.entry);
  n.provider = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(n.entry), GTK_STYLE_PROVIDER(n.provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The entry carries the control's id, not a pointer, so a handler that runs after the control
  // has gone finds nothing instead of a dangling object.
  g_object_set_data(G_OBJECT(n.entry), "orv-control", reinterpret_cast<gpointer>(static_cast<uintptr_t>(edit->Id())));
  g_signal_connect(n.entry, "changed", G_CALLBACK(OnEntryChanged), this);
  g_signal_connect(n.entry, "focus-in-event", G_CALLBACK(OnEntryFocusIn), this);
  g_signal_connect(n.entry, "key-press-event", G_CALLBACK(OnEntryKey), this);
  gtk_fixed_put(GTK_FIXED(fixed_), n.entry, edit->GetPos().left, edit->GetPos().top);
  edits_[edit->Id()] = n;
}

// Signals are cut before the widget is destroyed, so losing focus or text on the way out is not
// taken for user input. The provider's own reference is dropped here; an unknown id does nothing.
void WindowHost::DropEdit(uint64_t id) {
  auto it = edits_.find(id);
  if (it == edits_.end()) return;
  g_signal_handlers_disconnect_by_data(it->second.entry, this);
  if (it->second.provider) g_object_unref(it->second.provider);
  gtk_widget_destroy(it->second.entry);
  edits_.erase(it);
}

// Makes the native widgets match the control tree in three steps: create or update one per edit,
// drop those whose control was not seen, then settle the keyboard focus. It runs after each
// handled input, so the costly updates below are skipped when nothing changed.
void WindowHost::SyncNatives() {
  SkinWindow* skin = Skin();
  if (!skin) return;
  PaintManager& pm = skin->GetPaintManager();
  // Must come before any rectangle is read, or the widgets would be placed by the old layout.
  pm.UpdateLayoutIfNeeded();
  Control* root = pm.GetRoot();
  // While this is set, OnEntryChanged and OnEntryFocusIn ignore the signals that the calls below
  // cause. Without it, setting an entry's text would come back as if the user had typed it.
  syncing_ = true;
  std::vector<uint64_t> seen;
  if (root) {
    root->FindInTree([&](Control* c) {
      if (auto* rich = static_cast<RichEdit*>(c->GetInterface("RichEdit"))) {
        seen.push_back(rich->Id());
        SyncRich(rich, pm);
        return false;
      }
      auto* edit = static_cast<Edit*>(c->GetInterface("Edit"));
      if (!edit) return false;
      seen.push_back(edit->Id());
      // The entry must be in the map before the lookup below, since operator[] would otherwise add
      // a record with a null widget.
      if (!edits_.count(edit->Id())) MakeEdit(edit);
      NativeEdit& n = edits_[edit->Id()];
      GtkWidget* e = n.entry;
      PlaceNative(fixed_, e, *edit);
      gtk_editable_set_editable(GTK_EDITABLE(e), !edit->IsReadOnly());
      gtk_entry_set_visibility(GTK_ENTRY(e), !edit->IsPasswordMode());
      // GTK takes 0 as no limit, so a control without a positive maximum gets an unlimited entry.
      gtk_entry_set_max_length(GTK_ENTRY(e), edit->GetMaxChar() > 0 ? edit->GetMaxChar() : 0);
      // Compares with the last agreed text so that typing does not reset the entry. When the user
      // types "ab", OnEntryChanged records "ab" and hands it to the control, so nothing is written
      // back. If a "textchanged" handler then makes it "AB", the two differ and the entry is
      // updated.
      if (edit->GetText() != n.synced_text) {
        n.synced_text = edit->GetText();
        gtk_entry_set_text(GTK_ENTRY(e), n.synced_text.c_str());
        // A text the toolkit set shows the control's caret (GTK's goes to the start).
        gtk_editable_select_region(GTK_EDITABLE(e), edit->SelStart(), edit->SelEnd());
      }
      const FontSpec& f = pm.GetFont(edit->GetFont());
      char css[512];
      snprintf(css, sizeof css,
               "entry { min-height: 0; min-width: 0; padding: 0 2px; margin: 0; border: none; border-radius: 0;"
               " box-shadow: none; background: %s; color: %s; font-size: %dpx; font-weight: %s; }",
               CssColor(BackgroundUnder(edit)).c_str(), CssColor(edit->GetTextColor() | 0xFF000000u).c_str(),
               f.size > 0 ? f.size : 12,
               f.bold ? "bold" : "normal");
      // Loading CSS makes GTK restyle the entry, so it happens only when the generated text
      // differs from the last one.
      if (n.css != css) {
        n.css = css;
        gtk_css_provider_load_from_data(n.provider, css, -1, nullptr);
      }
      return false;
    });
  }
  // Ids are collected first because erasing from a map while a loop walks it would invalidate the
  // loop's iterator. Each id is then tried in both maps, and the one that lacks it does nothing.
  std::vector<uint64_t> gone;
  for (auto& e : edits_)
    if (std::find(seen.begin(), seen.end(), e.first) == seen.end()) gone.push_back(e.first);
  for (auto& r : riches_)
    if (std::find(seen.begin(), seen.end(), r.first) == seen.end()) gone.push_back(r.first);
  for (uint64_t id : gone) {
    DropEdit(id);
    riches_.erase(id);
  }
  // The toolkit's focus decides which native widget has the keyboard.
  Control* focus = pm.GetFocus();
  GtkWidget* placed = focus ? NativeFor(focus->Id()) : nullptr;
  // A hidden widget cannot take the keyboard, so an edit that is focused but not visible leaves
  // want null.
  GtkWidget* want = placed && gtk_widget_get_visible(placed) ? FocusWidgetFor(focus->Id()) : nullptr;
  GtkWidget* have = gtk_window_get_focus(GTK_WINDOW(window_));
  // A child the toolkit did not make (a page view) keeps the keyboard it
  // took until an edit wants it: its own key handling reports to the window.
  bool foreign = have && have != area_;
  // The flag survives both loops only if the focused widget is neither the drawing area, nor one
  // of the entries, nor a rich view.
  for (auto& e : edits_) foreign = foreign && e.second.entry != have;
  for (auto& r : riches_) foreign = foreign && r.second->view() != have;
  if (want && have != want) {
    gtk_widget_grab_focus(want);
    // An entry given the keyboard by the toolkit keeps the control's caret
    // (GTK would select the whole text, and the next key would replace it).
    auto* edit = static_cast<Edit*>(focus->GetInterface("Edit"));
    if (edit && GTK_IS_ENTRY(want)) gtk_editable_select_region(GTK_EDITABLE(want), edit->SelStart(), edit->SelEnd());
  } else if (!want && have != area_ && !foreign) gtk_widget_grab_focus(area_);
  // Cleared only after the focus grabs, whose focus-in signals must be ignored as well.
  syncing_ = false;
}

// Carries the user's typing from the entry to its control. The text is recorded as agreed before
// the control sees it, so the SyncNatives in AfterInput writes back only what a handler changed.
void WindowHost::OnEntryChanged(GtkEditable* editable, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  if (h->syncing_) return;
  const uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(editable), "orv-control")));
  SkinWindow* skin = h->Skin();
  if (!skin) return;
  PaintManager& pm = skin->GetPaintManager();
  auto it = h->edits_.find(id);
  if (it == h->edits_.end()) return;
  const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
  it->second.synced_text = text;
  // The user's edit: the control takes the text and tells "textchanged".
  skin->RunInMessage([&] {
    // The control is looked up again inside the message instead of being held from outside. If it
    // is no longer found by its id, or is not an edit, the change is dropped.
    auto* edit = static_cast<Edit*>(pm.FindById(id) ? pm.FindById(id)->GetInterface("Edit") : nullptr);
    if (!edit) return;
    edit->SetText(text);
    pm.SendNotify(edit, "textchanged");
  });
  h->AfterInput();
}

// A click into an entry moves GTK's focus first, and this brings the toolkit's focus after it.
// Returning FALSE lets the entry's own handler run, which it needs to show its cursor.
gboolean WindowHost::OnEntryFocusIn(GtkWidget* w, GdkEventFocus*, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  if (h->syncing_) return FALSE;
  const uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(g_object_get_data(G_OBJECT(w), "orv-control")));
  if (SkinWindow* skin = h->Skin()) {
    PaintManager& pm = skin->GetPaintManager();
    Control* c = pm.FindById(id);
    if (c && pm.GetFocus() != c) skin->RunInMessage([&] { pm.SetFocus(c); });
  }
  return FALSE;
}

// Takes five keys away from the entry by returning TRUE, so GTK neither moves the focus on Tab nor
// activates the entry on Enter. Other keys return FALSE and edit the text as usual.
gboolean WindowHost::OnEntryKey(GtkWidget*, GdkEventKey* e, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  // Tab follows the toolkit's order; Enter and Escape reach the window's key handling.
  if (e->keyval == GDK_KEY_Tab || e->keyval == GDK_KEY_ISO_Left_Tab || e->keyval == GDK_KEY_Return ||
      e->keyval == GDK_KEY_KP_Enter || e->keyval == GDK_KEY_Escape) {
    SetKeyModifiers(Modifiers(e->state));
    h->Send(WM_KEYDOWN, VirtualKey(e->keyval), 0);
    SetKeyModifiers(0);
    if (!h->detached_) h->AfterInput();
    return TRUE;
  }
  return FALSE;
}

// ---- input

void WindowHost::AfterInput() {
  // The widgets are matched first because the message may have moved or removed controls.
  if (detached_) return;
  SyncNatives();
  QueueFrame();
}

gboolean WindowHost::OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer self) {
  HandlerScope scope;
  static_cast<WindowHost*>(self)->Press(e);
  return TRUE;
}

gboolean WindowHost::OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer self) {
  HandlerScope scope;
  static_cast<WindowHost*>(self)->Release(e);
  return TRUE;
}

gboolean WindowHost::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  HandlerScope scope;
  static_cast<WindowHost*>(self)->Motion(e);
  return TRUE;
}

// Crossings made by a grab starting or ending have another mode and are skipped, as is leaving
// during a drag, when the pointer often runs ahead of the window.
gboolean WindowHost::OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  // Leaving into a native child is not leaving the window.
  if (e->mode == GDK_CROSSING_NORMAL && e->detail != GDK_NOTIFY_INFERIOR && !h->dragging_ &&
      h->Send(WM_MOUSELEAVE, 0, 0))
    h->AfterInput();
  return FALSE;
}

gboolean WindowHost::OnScroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
  HandlerScope scope;
  static_cast<WindowHost*>(self)->Scroll(e);
  return TRUE;
}

// Uses root coordinates because an event's own x and y are relative to whichever GDK window
// received it. With the origin at 100, a root x of 105.7 gives 5, and 99.5 gives -1, just outside
// the left edge.
void WindowHost::ClientPoint(double root_x, double root_y, int* x, int* y) const {
  int ox = 0, oy = 0;
  if (GdkWindow* gw = gtk_widget_get_window(window_)) gdk_window_get_origin(gw, &ox, &oy);
  *x = static_cast<int>(std::floor(root_x)) - ox;
  *y = static_cast<int>(std::floor(root_y)) - oy;
}

void WindowHost::Press(GdkEventButton* e) {
  if (e->type != GDK_BUTTON_PRESS) return;  // GDK's 2BUTTON / 3BUTTON_PRESS: told apart below
  if (e->button != 1 && e->button != 3) return;
  Window* w = CoreWindow();
  if (!w) return;
  SetKeyModifiers(Modifiers(e->state));
  int x = 0, y = 0;
  ClientPoint(e->x_root, e->y_root, &x, &y);
  const Rect r = w->GetWindowRect();
  if (e->button == 1) {
    int64_t hit = kHitClient;
    // The hit test takes screen coordinates, so the window's corner is added; the button messages
    // further down take client coordinates.
    if (!Send(WM_NCHITTEST, 0, MakeLParam(r.left + x, r.top + y), &hit)) return;
    if (hit == kHitCaption || IsSizeBoxHit(hit)) {
      // The toolkit drives moves and sizing, so WM_MOVING and WM_SIZING
      // can change every step.
      BeginDrag(e, hit, r);
      return;
    }
  }
  // The second press of a double click (by GTK's own time and distance)
  // becomes the double-click message instead of a second button-down.
  GtkSettings* settings = gtk_settings_get_default();
  // These starting values stay in force if the settings give none.
  gint dbl_time = 400, dbl_distance = 5;
  g_object_get(settings, "gtk-double-click-time", &dbl_time, "gtk-double-click-distance", &dbl_distance, nullptr);
  // The flag for the previous press keeps a third click from counting as another double. With a
  // 400 ms limit, presses at 0, 200 and 400 ms give down, double, down. The times are unsigned, so
  // the difference stays right when the server's clock wraps round.
  const bool is_double = !last_was_double_ && last_press_button_ == e->button &&
                         e->time - last_press_time_ <= static_cast<guint32>(dbl_time) &&
                         std::fabs(e->x_root - last_press_x_) <= dbl_distance &&
                         std::fabs(e->y_root - last_press_y_) <= dbl_distance;
  last_was_double_ = is_double;
  last_press_button_ = e->button;
  last_press_time_ = e->time;
  last_press_x_ = e->x_root;
  last_press_y_ = e->y_root;
  uint32_t code = e->button == 1 ? (is_double ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN)
                                 : (is_double ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN);
  if (Send(code, e->button == 1 ? VK_LBUTTON : VK_RBUTTON, MakeLParam(x, y))) AfterInput();
  SetKeyModifiers(0);
}

void WindowHost::Release(GdkEventButton* e) {
  if (e->button == 1 && dragging_) {
    // One last step is made at the release point, since the pointer may have moved after the last
    // motion event. The grab ends before WM_EXITSIZEMOVE, so a handler of that message does not
    // run with the pointer still held.
    DragStep(e->x_root, e->y_root);
    dragging_ = false;
    gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
    if (Send(WM_EXITSIZEMOVE, 0, 0)) AfterInput();
    return;
  }
  if (e->button != 1 && e->button != 3) return;
  SetKeyModifiers(Modifiers(e->state));
  int x = 0, y = 0;
  ClientPoint(e->x_root, e->y_root, &x, &y);
  if (Send(e->button == 1 ? WM_LBUTTONUP : WM_RBUTTONUP, 0, MakeLParam(x, y))) AfterInput();
  SetKeyModifiers(0);
}

void WindowHost::DragStep(double root_x, double root_y) {
  Window* w = CoreWindow();
  if (!w) return;
  // Measured from where the drag began, not from the last event, so rounding errors do not add up.
  // A drag begun at x 100 with the pointer now at 130.6 gives 31, and a window that started at
  // left 200 is proposed at 231.
  const int dx = static_cast<int>(std::lround(root_x - drag_x0_)), dy = static_cast<int>(std::lround(root_y - drag_y0_));
  if (drag_hit_ != kHitCaption) {
    SizeStep(dx, dy);
    return;
  }
  Rect proposed{drag_rect0_.left + dx, drag_rect0_.top + dy, drag_rect0_.right + dx, drag_rect0_.bottom + dy};
  // The message carries the address of the local rectangle, so its handler can change the proposal
  // in place; what it leaves there is where the window goes.
  if (!Send(WM_MOVING, 0, static_cast<int64_t>(reinterpret_cast<intptr_t>(&proposed)))) return;
  if (proposed == w->GetWindowRect()) return;
  w->SetWindowPos(ZOrder::kTop, proposed.left, proposed.top, proposed.Width(), proposed.Height(),
                  PosFlag::kNoZOrder | PosFlag::kNoActivate);
}

void WindowHost::Motion(GdkEventMotion* e) {
  if (dragging_) {
    DragStep(e->x_root, e->y_root);
    return;
  }
  SetKeyModifiers(Modifiers(e->state));
  int x = 0, y = 0;
  ClientPoint(e->x_root, e->y_root, &x, &y);
  Window* w = CoreWindow();
  int64_t hit = kHitClient;
  if (w) {
    const Rect r = w->GetWindowRect();
    // The hit area is asked for before the move is sent, and is used afterwards to choose the
    // pointer's shape.
    if (!Send(WM_NCHITTEST, 0, MakeLParam(r.left + x, r.top + y), &hit)) return;
  }
  if (Send(WM_MOUSEMOVE, 0, MakeLParam(x, y))) {
    ShowPointerShape(hit, x, y);
    AfterInput();
  }
  SetKeyModifiers(0);
}

void WindowHost::Scroll(GdkEventScroll* e) {
  // One notch (120) per whole unit; smooth deltas add up, so a touchpad
  // gesture is not many notches. Positive notches turn away from the user.
  int notches = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: notches = 1; break;
    case GDK_SCROLL_DOWN: notches = -1; break;
    case GDK_SCROLL_SMOOTH: {
      // GDK's delta is positive downwards, hence the subtraction. Three deltas of 0.4 bring the
      // sum to -1.2, which gives one notch of -1 and leaves -0.2 for the next event.
      scroll_sum_ -= e->delta_y;
      while (scroll_sum_ >= 1.0) { ++notches; scroll_sum_ -= 1.0; }
      while (scroll_sum_ <= -1.0) { --notches; scroll_sum_ += 1.0; }
      break;
    }
    default: return;
  }
  Window* w = CoreWindow();
  if (!w) return;
  int cx = 0, cy = 0;
  ClientPoint(e->x_root, e->y_root, &cx, &cy);
  const Rect r = w->GetWindowRect();
  const int sx = r.left + cx, sy = r.top + cy;
  SetKeyModifiers(Modifiers(e->state));
  const int step = notches > 0 ? 1 : -1;
  // Sends one message per notch, counting towards a negative total as well. When the smooth sum
  // has not reached a whole unit, notches is 0 and nothing is sent.
  for (int i = 0; i != notches; i += step) {
    // The signed step sits in the high 16 bits. For one notch down, -120 becomes 0xFF88 and wparam
    // 0xFF880000; going through uint16_t keeps the sign from spreading into the upper bits.
    const uint64_t wparam = static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(120 * step))) << 16;
    if (!Send(WM_MOUSEWHEEL, wparam, MakeLParam(sx, sy))) break;
  }
  SetKeyModifiers(0);
  if (notches) AfterInput();
}

gboolean WindowHost::OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self) {
  HandlerScope scope;
  return static_cast<WindowHost*>(self)->Key(e, true);
}

gboolean WindowHost::OnKeyRelease(GtkWidget*, GdkEventKey* e, gpointer self) {
  HandlerScope scope;
  return static_cast<WindowHost*>(self)->Key(e, false);
}

// Runs on the top-level before GTK hands the key to the focused widget. Returning false lets that
// delivery go on, so an entry gets its own typing; true ends it. With from_native set, the focus
// test is skipped, as the native view has already passed the key on.
bool WindowHost::Key(GdkEventKey* e, bool down, bool from_native) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window_));
  if (!from_native && focus && focus != area_) {
    // A composition begun over the drawing area goes on in its context
    // while the keyboard moved on to a native edit (type-to-search), so
    // its text is not lost; everything else goes to the native widget.
    if (composing_) return ContinueComposition(e);
    return false;
  }
  const uint32_t mods = Modifiers(e->state);
  const uint32_t vk = VirtualKey(e->keyval);
  const bool alt = (mods & kModAlt) != 0;
  SetKeyModifiers(mods);
  if (!down) {
    if (composing_) gtk_im_context_filter_keypress(im_, e);
    if (vk) Send(alt ? WM_SYSKEYUP : WM_KEYUP, vk, alt ? kAltContext : 0);
    SetKeyModifiers(0);
    return true;
  }
  bool filtered = false;
  // Keys with Control or Alt held skip the input method, so shortcuts arrive as plain key
  // messages.
  if (!alt && !(mods & kModControl)) {
    PlaceCaret();
    // While this is set, OnCommit stores the text instead of sending it. That keeps the order
    // WM_KEYDOWN, then WM_CHAR, when the input method commits inside the call, as it may for a
    // plain letter.
    in_filter_ = true;
    filter_commit_.clear();
    filtered = gtk_im_context_filter_keypress(im_, e);
    in_filter_ = false;
  }
  bool alive = true;
  if (filtered && filter_commit_.empty()) {
    // The input method took the key (a composition goes on).
    composing_ = true;
    alive = Send(WM_KEYDOWN, VK_PROCESSKEY, 0);
  } else {
    if (vk) alive = Send(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt ? kAltContext : 0);
    std::string chars = filtered ? filter_commit_ : std::string();
    if (!filtered && !alt && !(mods & kModControl)) {
      const gunichar c = gdk_keyval_to_unicode(e->keyval);
      // Backspace has its character (0x08), as the system's key translation
      // gives it: the rich edit deletes back on it.
      if (e->keyval == GDK_KEY_BackSpace) chars = "\b";
      // Keys without a character give 0, so arrows and function keys send no WM_CHAR; control
      // characters and 0x7F are left out too.
      if (c >= 0x20 && c != 0x7F) {
        // g_unichar_to_utf8 writes at most six bytes and no terminator, so the zeroed buffer ends
        // the string.
        char buf[8] = {};
        g_unichar_to_utf8(c, buf);
        chars = buf;
      }
    }
    // Stops at the first character whose message ends the window; the rest have nowhere to go.
    EachChar(chars, [&](uint32_t c) {
      if (alive) alive = Send(WM_CHAR, c, 0);
    });
  }
  SetKeyModifiers(0);
  if (alive) AfterInput();
  return true;
}

// Reached in two ways: inside a filter call, or later by itself when an input method answers
// asynchronously. Only the second sends the text from here.
void WindowHost::OnCommit(GtkIMContext*, gchar* text, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  if (h->in_filter_) {
    h->filter_commit_ += text;  // sent with its key press
    return;
  }
  h->CommitComposition(text);
}

// A composition ended: its characters arrive as the input method's, at the
// toolkit's focus. Once the keyboard is elsewhere the context lets go.
void WindowHost::CommitComposition(const std::string& text) {
  composing_ = false;
  bool alive = true;
  EachChar(text, [&](uint32_t c) {
    // Each character goes out as a pair before the next one starts: "ab" gives WM_IME_CHAR a,
    // WM_CHAR a, WM_IME_CHAR b, WM_CHAR b.
    if (alive) alive = Send(WM_IME_CHAR, c, 0);
    if (alive) alive = Send(WM_CHAR, c, 0);
  });
  if (!alive) return;
  // Makes up for the focus-out that OnAreaFocusOut held back while the composition was under way.
  if (gtk_window_get_focus(GTK_WINDOW(window_)) != area_) gtk_im_context_focus_out(im_);
  AfterInput();
}

// The result becomes Key's own: true keeps the key from the native widget, false lets GTK deliver
// it there. Text committed during the filter call is collected first and sent once the call is
// over.
bool WindowHost::ContinueComposition(GdkEventKey* e) {
  in_filter_ = true;
  filter_commit_.clear();
  const bool filtered = gtk_im_context_filter_keypress(im_, e);
  in_filter_ = false;
  if (!filtered) {
    composing_ = false;  // the input method is done with it: the native widget takes it
    gtk_im_context_focus_out(im_);
    return false;
  }
  if (!filter_commit_.empty()) CommitComposition(filter_commit_);
  return true;
}

// The candidate window goes beside the focused control.
void WindowHost::PlaceCaret() {
  SkinWindow* skin = Skin();
  Control* focus = skin ? skin->GetPaintManager().GetFocus() : nullptr;
  // With no focused control the rectangle stays at the window's origin. Otherwise it is one pixel
  // wide and as high as the control, at its left edge.
  GdkRectangle r{0, 0, 0, 0};
  if (focus) {
    const Rect& pos = focus->GetPos();
    r = GdkRectangle{pos.left, pos.top, 1, pos.Height()};
  }
  gtk_im_context_set_cursor_location(im_, &r);
}

// This and the next handler only set a flag and send no message, so nothing can release the host
// under them and they open no scope.
void WindowHost::OnPreeditStart(GtkIMContext*, gpointer self) { static_cast<WindowHost*>(self)->composing_ = true; }

void WindowHost::OnPreeditEnd(GtkIMContext*, gpointer self) {
  auto* h = static_cast<WindowHost*>(self);
  h->composing_ = false;
}

gboolean WindowHost::OnAreaFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
  gtk_im_context_focus_in(static_cast<WindowHost*>(self)->im_);
  return FALSE;
}

// A composition under way keeps its context while the keyboard moves to a
// native edit of the same window.
gboolean WindowHost::OnAreaFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* h = static_cast<WindowHost*>(self);
  if (!h->composing_) gtk_im_context_focus_out(h->im_);
  return FALSE;
}

// TRUE keeps GTK from destroying the window itself, which is its default for this event; the
// window goes only if its message handling says so.
gboolean WindowHost::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  // The window manager's close request arrives as Alt+F4 does; the window's
  // own handling (and the default SC_CLOSE) decides what happens.
  SetKeyModifiers(kModAlt);
  const bool alive = h->Send(WM_SYSKEYDOWN, VK_F4, kAltContext);
  SetKeyModifiers(0);
  if (alive) h->AfterInput();
  return TRUE;
}

gboolean WindowHost::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
  HandlerScope scope;
  auto* h = static_cast<WindowHost*>(self);
  Window* w = h->CoreWindow();
  // Activation started by the toolkit also ends in this event, so a window that is already active
  // is left alone.
  if (w && w->IsVisible() && Window::GetActiveWindow() != h->handle_) {
    w->Activate();
    if (!h->detached_) h->AfterInput();
  }
  return FALSE;
}

// The keyboard left one of our windows. It may only be moving to another of
// ours: decided once GDK has handled what the X server sent with it. When
// none of our windows has it, another program took it.
gboolean WindowHost::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer) {
  // Several focus-outs before the idle call share one check. It gets no host pointer, so it stays
  // valid if the window that lost the keyboard is destroyed first.
  if (!g_focus_check)
    g_focus_check = g_idle_add(
        [](gpointer) -> gboolean {
          // Cleared first, so a focus-out during the deactivation can queue a new check.
          g_focus_check = 0;
          HandlerScope scope;
          GList* tops = gtk_window_list_toplevels();
          bool ours = false;
          for (GList* t = tops; t; t = t->next) ours |= gtk_window_is_active(GTK_WINDOW(t->data)) != FALSE;
          // Frees the list alone; the windows in it are not owned by the caller.
          g_list_free(tops);
          if (!ours && Window::GetActiveWindow()) Window::DeactivateApplication();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  return FALSE;
}

}  // namespace platform::ui::gtk
