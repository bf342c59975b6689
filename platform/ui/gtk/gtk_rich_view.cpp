#include "platform/ui/gtk/gtk_rich_view.h"

#include <cstdio>

#include "platform/ui/gtk/gtk_window_host.h"
#include "platform/ui/gtk/image_cache.h"
#include "platform/ui/gtk/native_style.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/rich_edit.h"

namespace platform::ui::gtk {
namespace {

void AppendChar(std::string& out, wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  // One unit stays one character, so offsets keep matching the model's.
  const gunichar ch = (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || u == 0) ? 0xFFFD : u;
  char buf[8] = {};
  out.append(buf, static_cast<size_t>(g_unichar_to_utf8(ch, buf)));
}

int Offset(GtkTextBuffer* b, GtkTextMark* mark) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_mark(b, &it, mark);
  return gtk_text_iter_get_offset(&it);
}

}  // namespace

RichView::RichView(RichEdit* edit, GtkWidget* fixed, ImageCache* images, std::string skin_folder, Host host)
    : control_id_(edit->Id()), images_(images), skin_folder_(std::move(skin_folder)), host_(std::move(host)),
      fixed_(fixed) {
  scroller_ = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  view_ = gtk_text_view_new();
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller_), GTK_SHADOW_NONE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
  // Drops go to the window's drop target, not into the text; the text is
  // never dragged out of the view either.
  gtk_drag_dest_unset(view_);
  buffer_ = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  provider_ = gtk_css_provider_new();
  gtk_style_context_add_provider(gtk_widget_get_style_context(view_), GTK_STYLE_PROVIDER(provider_),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_container_add(GTK_CONTAINER(scroller_), view_);
  gtk_widget_show(view_);
  g_signal_connect(buffer_, "mark-set", G_CALLBACK(OnMarkSet), this);
  g_signal_connect(buffer_, "insert-text", G_CALLBACK(OnInsertText), this);
  g_signal_connect(buffer_, "delete-range", G_CALLBACK(OnDeleteRange), this);
  g_signal_connect(view_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(view_, "popup-menu", G_CALLBACK(OnPopupMenu), this);
  g_signal_connect(view_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  g_signal_connect(view_, "drag-begin", G_CALLBACK(OnDragBegin), this);
  g_signal_connect_after(view_, "realize", G_CALLBACK(OnRealize), this);
  gtk_fixed_put(GTK_FIXED(fixed_), scroller_, edit->GetPos().left, edit->GetPos().top);
  // The buffer starts as the model is, then replays its every change.
  Splice(edit, 0, 0, edit->GetWText());
  link_ = std::make_shared<RichView*>(this);
  std::weak_ptr<RichView*> weak = link_;
  edit->SetChangeObserver([weak, edit](int pos, int removed, const std::wstring& inserted) {
    if (auto link = weak.lock(); link && *link) (*link)->Splice(edit, pos, removed, inserted);
  });
}

RichView::~RichView() {
  *link_ = nullptr;
  g_signal_handlers_disconnect_by_data(buffer_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  // GTK undoes what it set up as the view goes: the view must be a drop
  // site again, and the primary selection be back on its list (with nothing
  // selected, so nothing is offered meanwhile).
  gtk_drag_dest_set(view_, GtkDestDefaults(0), nullptr, 0, GdkDragAction(0));
  if (gtk_widget_get_realized(view_)) {
    GtkTextIter caret;
    gtk_text_buffer_get_iter_at_mark(buffer_, &caret, gtk_text_buffer_get_insert(buffer_));
    gtk_text_buffer_select_range(buffer_, &caret, &caret);
    gtk_text_buffer_add_selection_clipboard(buffer_, gtk_widget_get_clipboard(view_, GDK_SELECTION_PRIMARY));
  }
  gtk_widget_destroy(scroller_);  // the pictures go with their anchors
  g_object_unref(provider_);
}

void RichView::Splice(RichEdit* edit, int pos, int removed, const std::wstring& inserted) {
  syncing_ = true;
  GtkTextIter at, end;
  gtk_text_buffer_get_iter_at_offset(buffer_, &at, pos);
  if (removed > 0) {
    gtk_text_buffer_get_iter_at_offset(buffer_, &end, pos + removed);
    gtk_text_buffer_delete(buffer_, &at, &end);
  }
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    gtk_text_buffer_insert(buffer_, &at, run.data(), static_cast<int>(run.size()));
    run.clear();
  };
  int position = pos;
  for (wchar_t c : inserted) {
    if (c == kObjectChar) {
      flush();
      GtkTextChildAnchor* anchor = gtk_text_buffer_create_child_anchor(buffer_, &at);
      gtk_text_view_add_child_at_anchor(GTK_TEXT_VIEW(view_), PictureWidget(edit, position), anchor);
      // The anchor made `at` invalid; it stands after the anchor now.
      gtk_text_buffer_get_iter_at_child_anchor(buffer_, &at, anchor);
      gtk_text_iter_forward_char(&at);
    } else {
      AppendChar(run, c);
    }
    ++position;
  }
  flush();
  syncing_ = false;
}

GtkWidget* RichView::PictureWidget(RichEdit* edit, int position) {
  std::shared_ptr<EmbeddedPicture> picture;
  for (const auto& o : edit->GetObjects())
    if (o.position == position) picture = o.picture;
  const Size size = picture ? picture->DisplaySize() : Size{};
  GtkWidget* w = nullptr;
  // Through the one image cache (which checks files from outside the skin
  // against the image layer's limits); a GIF then runs as an animation.
  cairo_surface_t* surface = picture ? images_->Get(skin_folder_, picture->Path()) : nullptr;
  if (surface && picture->IsGif()) {
    const std::string path = ImageCache::Resolve(skin_folder_, picture->Path());
    if (GdkPixbufAnimation* anim = gdk_pixbuf_animation_new_from_file(path.c_str(), nullptr)) {
      w = gtk_image_new_from_animation(anim);
      g_object_unref(anim);
    }
  }
  if (!w && surface) {
    const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
    GdkPixbuf* full = gdk_pixbuf_get_from_surface(surface, 0, 0, sw, sh);
    GdkPixbuf* shown = full && size.cx > 0 && size.cy > 0
                           ? gdk_pixbuf_scale_simple(full, size.cx, size.cy, GDK_INTERP_BILINEAR)
                           : (full ? GDK_PIXBUF(g_object_ref(full)) : nullptr);
    if (shown) {
      w = gtk_image_new_from_pixbuf(shown);
      g_object_unref(shown);
    }
    if (full) g_object_unref(full);
  }
  if (!w) w = gtk_image_new();  // nothing to show: the place stays
  if (size.cx > 0 && size.cy > 0) gtk_widget_set_size_request(w, size.cx, size.cy);
  gtk_widget_show(w);
  return w;
}

int RichView::PictureCount() const {
  int n = 0;
  GtkTextIter it;
  gtk_text_buffer_get_start_iter(buffer_, &it);
  do {
    GtkTextChildAnchor* a = gtk_text_iter_get_child_anchor(&it);
    if (a && !gtk_text_child_anchor_get_deleted(a)) {
      GList* widgets = gtk_text_child_anchor_get_widgets(a);
      n += widgets != nullptr;
      g_list_free(widgets);
    }
  } while (gtk_text_iter_forward_char(&it));
  return n;
}

void RichView::Sync(RichEdit* edit, PaintManager& pm, uint32_t background) {
  syncing_ = true;
  PlaceNative(fixed_, scroller_, *edit);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), !edit->IsReadOnly());
  // A buffer that lost step with the model (never expected) is made anew.
  if (gtk_text_buffer_get_char_count(buffer_) != edit->GetTextLength()) {
    GtkTextIter a, b;
    gtk_text_buffer_get_bounds(buffer_, &a, &b);
    gtk_text_buffer_delete(buffer_, &a, &b);
    syncing_ = false;
    Splice(edit, 0, 0, edit->GetWText());
    syncing_ = true;
  }
  const int anchor = edit->Caret() == edit->SelEnd() ? edit->SelStart() : edit->SelEnd();
  if (Offset(buffer_, gtk_text_buffer_get_insert(buffer_)) != edit->Caret() ||
      Offset(buffer_, gtk_text_buffer_get_selection_bound(buffer_)) != anchor) {
    GtkTextIter ins, bound;
    gtk_text_buffer_get_iter_at_offset(buffer_, &ins, edit->Caret());
    gtk_text_buffer_get_iter_at_offset(buffer_, &bound, anchor);
    gtk_text_buffer_select_range(buffer_, &ins, &bound);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view_), gtk_text_buffer_get_insert(buffer_));
  }
  const FontSpec& f = pm.GetFont(-1);  // the window's default font
  char css[512];
  snprintf(css, sizeof css,
           "textview, textview text { background-color: %s; color: %s; font-size: %dpx; font-weight: %s; }",
           CssColor(background).c_str(), CssColor(0xFF000000u).c_str(),
           f.size > 0 ? f.size : 12, f.bold ? "bold" : "normal");
  if (css_ != css) {
    css_ = css;
    gtk_css_provider_load_from_data(provider_, css, -1, nullptr);
  }
  syncing_ = false;
}

void RichView::State(std::string* utf8, int* sel_start, int* sel_end) const {
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer_, &a, &b);
  if (utf8) {
    gchar* text = gtk_text_buffer_get_slice(buffer_, &a, &b, TRUE);  // anchors as U+FFFC
    *utf8 = text;
    g_free(text);
  }
  const int ins = Offset(buffer_, gtk_text_buffer_get_insert(buffer_));
  const int bound = Offset(buffer_, gtk_text_buffer_get_selection_bound(buffer_));
  if (sel_start) *sel_start = std::min(ins, bound);
  if (sel_end) *sel_end = std::max(ins, bound);
}

// ---- the user's side

void RichView::OnMarkSet(GtkTextBuffer* b, GtkTextIter*, GtkTextMark* mark, gpointer self) {
  auto* v = static_cast<RichView*>(self);
  if (v->syncing_) return;
  if (mark != gtk_text_buffer_get_insert(b) && mark != gtk_text_buffer_get_selection_bound(b)) return;
  // A click or a drag moved the caret: the model's selection follows.
  HandlerScope scope;
  if (RichEdit* edit = v->host_.model(v->control_id_))
    edit->SetSel(Offset(b, gtk_text_buffer_get_selection_bound(b)), Offset(b, gtk_text_buffer_get_insert(b)));
}

// The buffer changes only as the model does; GTK's own edits (a middle-click
// paste, a drag of the selection) are refused.
void RichView::OnInsertText(GtkTextBuffer* b, GtkTextIter*, gchar*, gint, gpointer self) {
  if (!static_cast<RichView*>(self)->syncing_) g_signal_stop_emission_by_name(b, "insert-text");
}

void RichView::OnDeleteRange(GtkTextBuffer* b, GtkTextIter*, GtkTextIter*, gpointer self) {
  if (!static_cast<RichView*>(self)->syncing_) g_signal_stop_emission_by_name(b, "delete-range");
}

gboolean RichView::OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
  HandlerScope scope;
  auto* v = static_cast<RichView*>(self);
  // Keys are the model's: they reach it as the window's key messages.
  v->host_.key(e, e->type == GDK_KEY_PRESS);
  return TRUE;
}

gboolean RichView::OnButton(GtkWidget*, GdkEventButton* e, gpointer self) {
  HandlerScope scope;
  auto* v = static_cast<RichView*>(self);
  if (e->button == 2) return TRUE;  // no primary-selection paste
  if (e->button != 3) return FALSE;  // GTK places the caret and selects
  // The right button is the toolkit's (the input box shows its own menu).
  if (e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE) v->host_.button(e, e->type == GDK_BUTTON_PRESS);
  return TRUE;
}

gboolean RichView::OnPopupMenu(GtkWidget*, gpointer) { return TRUE; }

void RichView::OnDragBegin(GtkWidget*, GdkDragContext* context, gpointer) { gtk_drag_cancel(context); }

// A realised view offers its buffer's selection as the X primary selection;
// other programs would read the text (a secret one too) from there.
void RichView::OnRealize(GtkWidget* w, gpointer self) {
  gtk_text_buffer_remove_selection_clipboard(static_cast<RichView*>(self)->buffer_,
                                             gtk_widget_get_clipboard(w, GDK_SELECTION_PRIMARY));
}

gboolean RichView::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
  HandlerScope scope;
  auto* v = static_cast<RichView*>(self);
  if (!v->syncing_) v->host_.focused(v->control_id_);
  return FALSE;
}

}  // namespace platform::ui::gtk
