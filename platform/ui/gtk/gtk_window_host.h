#pragma once
// One top-level window of the GTK backend: an undecorated GtkWindow holding a
// GtkFixed, on it a drawing area that paints the control tree and, above it,
// the native widgets of the tree's edits and rich edits at their controls'
// rectangles. It
// turns GDK's pointer, key, focus and close events into the window's
// messages, drives caption drags itself (WM_MOVING before each step), and
// keeps the X window where the toolkit's rectangle says. UI thread only.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/cursor.h"
#include "platform/ui/gtk/cairo_painter.h"
#include "platform/ui/size_box.h"
#include "platform/ui/window.h"

namespace platform::ui {
class Edit;
class PaintManager;
class RichEdit;
class SkinWindow;
}  // namespace platform::ui

namespace platform::ui::gtk {

class ImageCache;
class RichView;

// Signal handlers run inside one: a host destroyed meanwhile is freed when the
// outermost handler ends, never under its own handler.
class HandlerScope {
 public:
  HandlerScope();
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;
  // Frees `host` now, or when the outermost scope ends.
  static void Release(class WindowHost* host);
  static size_t Pending();
};

class WindowHost {
 public:
  WindowHost(WindowHandle handle, const NativeWindowSpec& params, ImageCache* images, LayoutCache* layouts);
  ~WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  WindowHandle handle() const { return handle_; }
  GtkWidget* toplevel() const { return window_; }
  void SetRect(const Rect& r);
  void SetShown(bool shown);
  void SetTitle(const std::string& utf8);
  void SetMinimized(bool minimized);
  void SetStyle(uint32_t style);
  // Asks for a new frame (the whole client area).
  void QueueFrame();
  // Native widgets follow their controls (place, shown, enabled, read-only,
  // text, font, colour, focus); native widgets of controls that are gone go.
  void SyncNatives();
  bool FrameIsCurrent() const { return frames_drawn_ == frames_wanted_; }
  bool IsMapped() const;
  size_t NativeCount() const { return edits_.size() + riches_.size(); }
  const std::vector<DrawnText>& LastFrameTexts() const { return last_texts_; }
  // The widget placed at the control's rectangle (an entry, a rich view's
  // scrolled window), and the one that takes the keyboard for it.
  GtkWidget* NativeFor(uint64_t control_id) const;
  GtkWidget* FocusWidgetFor(uint64_t control_id) const;
  // The text and selection (characters) a native edit or rich view shows;
  // false without one (gtk_window_rich.cpp).
  bool NativeState(uint64_t control_id, std::string* utf8, int* sel_start, int* sel_end) const;
  // Pictures a rich view shows now; -1 without one.
  int NativePictureCount(uint64_t control_id) const;
  // The input method's context (tests put commits through it).
  GtkIMContext* InputMethod() const { return im_; }
  // The pointer's shape over the client area now: "arrow", "hand", "ibeam",
  // or a size-box edge ("left", "top-right", ...).
  std::string PointerShape() const;
  // Stops every signal of ours: the host is about to go.
  void Detach();
  bool detached() const { return detached_; }

 private:
  struct NativeEdit {
    GtkWidget* entry = nullptr;
    std::string synced_text;  // what the control and the entry last agreed on
    std::string css;
    GtkCssProvider* provider = nullptr;
  };

  Window* CoreWindow() const;
  SkinWindow* Skin() const;
  // Runs a message through the window's procedure; false when the window is gone.
  bool Send(uint32_t code, uint64_t wparam, int64_t lparam, int64_t* result = nullptr);
  void AfterInput();
  void MakeEdit(Edit* edit);
  void DropEdit(uint64_t id);
  // Makes the rich edit's native view when it has none, then brings it in
  // line with the control (gtk_window_rich.cpp).
  void SyncRich(RichEdit* edit, PaintManager& pm);

  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing* e, gpointer self);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self);
  static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* e, gpointer self);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
  static void OnCommit(GtkIMContext*, gchar* text, gpointer self);
  static void OnPreeditStart(GtkIMContext*, gpointer self);
  static void OnPreeditEnd(GtkIMContext*, gpointer self);
  static gboolean OnAreaFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
  static gboolean OnAreaFocusOut(GtkWidget*, GdkEventFocus*, gpointer self);
  static void OnEntryChanged(GtkEditable* editable, gpointer self);
  static gboolean OnEntryFocusIn(GtkWidget* w, GdkEventFocus*, gpointer self);
  static gboolean OnEntryKey(GtkWidget* w, GdkEventKey* e, gpointer self);

  // Client coordinates of a root point (the top-level's X origin).
  void ClientPoint(double root_x, double root_y, int* x, int* y) const;
  void Press(GdkEventButton* e);
  void Release(GdkEventButton* e);
  void Motion(GdkEventMotion* e);
  void Scroll(GdkEventScroll* e);
  // A key for the toolkit; `from_native` when a native view that leaves its
  // keys to the model handed it on.
  bool Key(GdkEventKey* e, bool down, bool from_native = false);
  void DragStep(double root_x, double root_y);
  // The input method: a composition's key while a native edit has the
  // keyboard (true: taken), its committed text, the caret for the candidates.
  bool ContinueComposition(GdkEventKey* e);
  void CommitComposition(const std::string& text);
  void PlaceCaret();
  // The size box and the pointer's shape (gtk_window_frame.cpp).
  void BeginDrag(GdkEventButton* e, int64_t hit, const Rect& start);
  void SizeStep(int dx, int dy);
  void ShowPointerShape(int64_t hit, int x, int y);
  GdkCursor* CursorFor(int64_t hit, PointerKind shape) const;
  // The window's shape follows its size and the layout's round corners
  // (none while maximised).
  void ApplyShape();

  const WindowHandle handle_;
  ImageCache* const images_;
  LayoutCache* const layouts_;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkIMContext* im_ = nullptr;
  uint32_t style_ = 0;
  Rect rect_;
  bool shown_ = false;
  uint64_t frames_wanted_ = 1, frames_drawn_ = 0;
  // Double clicks are told apart here (GDK's 2BUTTON_PRESS is not passed on).
  guint32 last_press_time_ = 0;
  guint last_press_button_ = 0;
  double last_press_x_ = 0, last_press_y_ = 0;
  bool last_was_double_ = false;
  double scroll_sum_ = 0;  // smooth-scroll units not yet sent as notches
  // A caption or size-box drag the toolkit drives.
  bool dragging_ = false;
  int64_t drag_hit_ = 0;  // kHitCaption, or the size box's edge
  MinMaxInfo drag_limits_;
  double drag_x0_ = 0, drag_y0_ = 0;
  Rect drag_rect0_;
  // Key handling: commits made during a filtered press.
  bool in_filter_ = false;
  bool composing_ = false;  // the input method holds a composition
  std::string filter_commit_;
  bool syncing_ = false;
  bool detached_ = false;
  int64_t pointer_hit_ = -1;  // what the pointer's shape was last set for
  PointerKind pointer_shape_ = PointerKind::kDefault;
  Size shaped_size_;  // the size the window's shape was made for ({0, 0}: none)
  std::map<uint64_t, NativeEdit> edits_;  // by control id
  std::map<uint64_t, std::unique_ptr<RichView>> riches_;  // by control id
  std::vector<DrawnText> frame_texts_, last_texts_;
};

// The host of a window of the GTK backend; null when there is none.
WindowHost* FindWindowHost(WindowHandle window);

}  // namespace platform::ui::gtk
