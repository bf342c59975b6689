#pragma once
// The native view of one rich edit: a GtkTextView (in a scrolled window)
// that mirrors the control's model both ways. The model stays the truth: its
// change observer replays every splice into the buffer (each U+FFFC as a
// child anchor showing its picture, a GIF animated), and the model's
// selection is shown. The user's clicks and drags move the model's
// selection; keys go to the window as key messages, so the model (its key
// hook, undo, limit) handles them, and the buffer takes no change of its own
// (drops, middle-click pastes), nor is its text dragged out or put on the X
// primary selection. The right button goes to the toolkit, never to GTK's
// own menu. UI thread only.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/attributes.h"

namespace platform::ui {
class RichEdit;
class PaintManager;
}  // namespace platform::ui

namespace platform::ui::gtk {

class ImageCache;

class RichView {
 public:
  struct Host {
    // Key and pointer events the view hands to its window.
    std::function<bool(GdkEventKey*, bool down)> key;
    std::function<void(GdkEventButton*, bool down)> button;
    // The view took the keyboard (a click in it).
    std::function<void(uint64_t control_id)> focused;
    // The model, while it exists.
    std::function<RichEdit*(uint64_t control_id)> model;
  };
  RichView(RichEdit* edit, GtkWidget* fixed, ImageCache* images, std::string skin_folder, Host host);
  ~RichView();
  RichView(const RichView&) = delete;
  RichView& operator=(const RichView&) = delete;

  // The widget placed on the window (the scrolled window).
  GtkWidget* outer() const { return scroller_; }
  GtkWidget* view() const { return view_; }
  // Place, shown, enabled, read-only, font, colours and the model's selection.
  void Sync(RichEdit* edit, PaintManager& pm, uint32_t background);
  // The buffer's text (each picture as U+FFFC) and selection, in characters.
  void State(std::string* utf8, int* sel_start, int* sel_end) const;
  // Pictures shown in the buffer now (anchors holding a widget).
  int PictureCount() const;

 private:
  void Splice(RichEdit* edit, int pos, int removed, const std::wstring& inserted);
  GtkWidget* PictureWidget(RichEdit* edit, int position);
  static void OnMarkSet(GtkTextBuffer*, GtkTextIter*, GtkTextMark* mark, gpointer self);
  static void OnInsertText(GtkTextBuffer* b, GtkTextIter*, gchar*, gint, gpointer self);
  static void OnDeleteRange(GtkTextBuffer* b, GtkTextIter*, GtkTextIter*, gpointer self);
  static gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean OnPopupMenu(GtkWidget*, gpointer);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
  static void OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer);
  static void OnRealize(GtkWidget* w, gpointer self);

  const uint64_t control_id_;
  ImageCache* const images_;
  const std::string skin_folder_;
  Host host_;
  GtkWidget* fixed_;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkTextBuffer* buffer_ = nullptr;
  GtkCssProvider* provider_ = nullptr;
  std::string css_;
  bool syncing_ = false;
  // The model's observer holds this link, not the view: a view gone first is
  // never called.
  std::shared_ptr<RichView*> link_;
};

}  // namespace platform::ui::gtk
