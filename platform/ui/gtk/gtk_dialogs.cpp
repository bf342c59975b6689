/*
 * Builds GTK message boxes and file choosers, runs each to an answer and gives that answer back in
 * the toolkit's terms. Both hosts take the same path: build the widget, hand it to RunDialog, read
 * the result, destroy the widget, and turn to the headless service when the response is
 * GTK_RESPONSE_NONE. RunDialog keeps the running dialogs on a stack, and the lookups further down
 * (X window, button rectangle, focus) work on the top of that stack.
 */
#include "platform/ui/gtk/gtk_dialogs.h"

#include <gdk/gdkx.h>

#include <vector>

#include "platform/codepage/utf8.h"
#include "platform/ui/gtk/gtk_native.h"
#include "platform/ui/gtk/gtk_services.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/loop.h"

namespace platform::ui::gtk {
namespace {

// Only RunDialog pushes and pops here. Nested runs end in reverse order, because an inner RunModal
// has to return before the outer one can, so pop_back removes the caller's own dialog.
std::vector<GtkWidget*>& Open() {
  static std::vector<GtkWidget*> open;  // innermost last
  return open;
}

struct Response {
  bool done = false;
  int id = GTK_RESPONSE_NONE;
};

// Only records the answer; the condition RunDialog gave to RunModal then sees `done` and the wait
// ends.
void OnResponse(GtkDialog*, gint id, gpointer data) {
  auto* r = static_cast<Response*>(data);
  r->done = true;
  r->id = id;
}

// Shows the dialog beside its owner and serves the UI thread until the
// user answers or `queued` holds; the response id (GTK_RESPONSE_NONE for a
// queued answer).
int RunDialog(GtkWidget* dialog, WindowHandle owner, const std::function<bool()>& queued) {
  if (GtkWindow* parent = ToplevelOf(owner)) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  Response r;
  // The handler writes to `r` on this stack frame, so it must be disconnected before the function
  // returns.
  const gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &r);
  Open().push_back(dialog);
  gtk_widget_show(dialog);
  gtk_window_present_with_time(GTK_WINDOW(dialog), LastEventTime());
  (void)RunModal([&] { return r.done || queued(); });
  Open().pop_back();
  g_signal_handler_disconnect(dialog, handler);
  // A recorded response counts even if a queued answer is there too; without one the caller gets
  // GTK_RESPONSE_NONE and asks the headless service.
  return r.done ? r.id : GTK_RESPONSE_NONE;
}

GtkMessageType TypeOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kNone: return GTK_MESSAGE_OTHER;
    case BoxIcon::kInformation: return GTK_MESSAGE_INFO;
    case BoxIcon::kQuestion: return GTK_MESSAGE_QUESTION;
    case BoxIcon::kError: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_OTHER;
}

}  // namespace

GtkWidget* OpenDialog() { return Open().empty() ? nullptr : Open().back(); }

BoxAnswer GtkBoxHost::Run(const BoxRequest& box) {
  const std::string text = WideToUtf8(box.text);
  // GTK reads this argument as a printf format, so the text goes in through "%s"; a percent sign
  // in the message would otherwise be taken as a conversion.
  GtkWidget* d = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), TypeOf(box.icon), GTK_BUTTONS_NONE,
                                        "%s", text.c_str());
  // Our own reference keeps the object valid until the unref below, even if GTK destroys the
  // window when the user closes it.
  g_object_ref_sink(d);
  gtk_window_set_title(GTK_WINDOW(d), WideToUtf8(box.caption).c_str());
  struct Button {
    const char* label;
    BoxAnswer answer;
  };
  std::vector<Button> buttons;
  if (box.buttons == BoxButtons::kYesNoCancel) {
    buttons.push_back(Button{"是", BoxAnswer::kYes});
    buttons.push_back(Button{"否", BoxAnswer::kNo});
  } else {
    buttons.push_back(Button{"确定", BoxAnswer::kOk});
  }
  if (box.buttons != BoxButtons::kOk) buttons.push_back(Button{"取消", BoxAnswer::kCancel});
  // Response ids are indexes into `buttons`: with kYesNoCancel 0 is yes, 1 is no and 2 is cancel.
  // GTK's own response codes are negative, so they can't clash with an index.
  for (size_t i = 0; i < buttons.size(); ++i) gtk_dialog_add_button(GTK_DIALOG(d), buttons[i].label, static_cast<int>(i));
  // The first button is the default (Enter), as on the original system.
  gtk_dialog_set_default_response(GTK_DIALOG(d), 0);
  if (GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(d), 0)) gtk_widget_grab_focus(first);

  const int id = RunDialog(d, box.owner, [] { return QueuedBoxAnswers() > 0; });
  gtk_widget_destroy(d);
  g_object_unref(d);
  if (id == GTK_RESPONSE_NONE) return RunHeadlessBox(box);  // the automation's answer
  if (id >= 0 && static_cast<size_t>(id) < buttons.size()) return buttons[static_cast<size_t>(id)].answer;
  return DefaultAnswer(box.buttons);  // closed by the window manager or Escape
}

// Works byte by byte and changes ASCII letters only, so the bytes of a multi-byte UTF-8 character
// pass through whole. "*.7z" becomes "*.7[zZ]".
std::string AnyCasePattern(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      out += c;
      continue;
    }
    const char l = lower ? c : static_cast<char>(c - 'A' + 'a');
    const char u = static_cast<char>(l - 'a' + 'A');
    out += '[';
    out += l;
    out += u;
    out += ']';
  }
  return out;
}

std::optional<std::wstring> GtkFileDialogHost::Run(const FileDialogRequest& request) {
  const GtkFileChooserAction action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* d = gtk_file_chooser_dialog_new(request.save ? "保存" : "打开", nullptr, action, "取消",
                                             GTK_RESPONSE_CANCEL, request.save ? "保存" : "打开",
                                             GTK_RESPONSE_ACCEPT, nullptr);
  g_object_ref_sink(d);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  // The result is a file path, which only a local file is sure to have.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!request.patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, WideToUtf8(request.filter_name.empty() ? L"*" : request.filter_name).c_str());
    for (const auto& p : request.patterns) gtk_file_filter_add_pattern(filter, AnyCasePattern(WideToUtf8(p)).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "*.*");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    // Both filters are offered; the request's own starts out selected.
    gtk_file_chooser_set_filter(chooser, filter);
  }
  gtk_file_chooser_set_current_folder(chooser, WideToUtf8(request.start_folder).c_str());
  if (!request.initial_name.empty()) {
    if (request.save) gtk_file_chooser_set_current_name(chooser, WideToUtf8(request.initial_name).c_str());
  }

  const int id = RunDialog(d, request.owner, [] { return QueuedFileAnswers() > 0; });
  std::optional<std::wstring> out;
  if (id == GTK_RESPONSE_ACCEPT) {
    // The name has to be read before the chooser is destroyed. GTK returns a new string, which is
    // ours to free.
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      out = Utf8ToWide(name);
      g_free(name);
    }
  }
  gtk_widget_destroy(d);
  g_object_unref(d);
  if (id == GTK_RESPONSE_NONE) return RunHeadlessFileDialog(request);  // the automation's answer
  return out;
}

// Gives 0 while no dialog is open or the open one is not mapped yet.
unsigned long DialogXWindow() {
  GtkWidget* d = OpenDialog();
  GdkWindow* gw = d ? gtk_widget_get_window(d) : nullptr;
  return gw && gtk_widget_get_mapped(d) ? gdk_x11_window_get_xid(gw) : 0;
}

namespace {
// Searches depth first and stops at the first button whose label equals `label` exactly, byte for
// byte; null if there is none. The child list is a copy made for the caller, so the list is freed
// but not the widgets in it.
GtkWidget* FindButton(GtkWidget* w, const std::string& label) {
  if (GTK_IS_BUTTON(w)) {
    const gchar* l = gtk_button_get_label(GTK_BUTTON(w));
    if (l && label == l) return w;
  }
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* k = kids; k && !found; k = k->next) found = FindButton(GTK_WIDGET(k->data), label);
  g_list_free(kids);
  return found;
}
}  // namespace

bool DialogButtonRect(const std::string& label, Rect* screen) {
  GtkWidget* d = OpenDialog();
  return d && ScreenRectOf(FindButton(d, label), screen);
}

bool DialogHasFocus() {
  GtkWidget* d = OpenDialog();
  return d && gtk_window_has_toplevel_focus(GTK_WINDOW(d));
}

}  // namespace platform::ui::gtk
