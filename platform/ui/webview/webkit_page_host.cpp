/*
 * Shows web pages as WebKitWebView children of a GTK backend window. Register hands MakeHost to
 * the page-host seam; MakeHost loads the library and returns one static Host, whose CreateView
 * finds the window's child area and builds a View on a web context shared by the live views.
 * WebKit's signals come back to the View's static handlers with the View as user data and leave as
 * PageEvents callbacks. Script results arrive later, in OnScriptDone, and are dropped when their
 * View has gone meanwhile. The destructor of a View counts it out of the Host, which releases the
 * context at zero.
 */
#include "platform/ui/webview/webkit_page_host.h"

#include <dirent.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/gtk/gtk_keys.h"
#include "platform/ui/ui_log.h"
#include "platform/ui/webview/page_view.h"
#include "platform/ui/webview/webkit_library.h"
#include "platform/ui/window.h"

namespace platform::ui::webview::webkit {
namespace {

// The GtkFixed that holds a backend window's drawing area and native children.
GtkWidget* ChildAreaOf(WindowHandle window) {
  // Goes from the X window id to the GDK window, from there to the widget that GTK keeps as its
  // user data, and then to that widget's child. A step that finds nothing gives nullptr, and
  // CreateView then makes no view.
  const unsigned long xid = gtk::NativeXWindow(window);
  GdkDisplay* display = gdk_display_get_default();
  // The display type is tested before the lookup, because the lookup is an X11 call and may not be
  // given a Wayland display.
  if (!xid || !display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
  GdkWindow* gw = gdk_x11_window_lookup_for_display(display, xid);
  gpointer widget = nullptr;
  if (gw) gdk_window_get_user_data(gw, &widget);
  if (!widget || !GTK_IS_BIN(widget)) return nullptr;
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
  return child && GTK_IS_FIXED(child) ? child : nullptr;
}

// The address without its fragment: a jump inside the page is the page.
std::string WithoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

// The selection as text and as HTML, read by the page's own DOM.
constexpr const char* kSelectionScript =
    "(function(){var s=window.getSelection();var d=document.createElement('div');"
    "if(s)for(var i=0;i<s.rangeCount;i++)d.appendChild(s.getRangeAt(i).cloneContents());"
    "return {text:s?s.toString():'',html:d.innerHTML};})()";

class Host;

// One page in one window. The signal handlers carry a bare pointer to the View, so they have to be
// disconnected before it goes; results of scripts go through self_ instead, which can tell them
// that the View is gone.
class View : public PageView {
 public:
  View(Host* host, GtkWidget* area, GtkWidget* web, const Rect& rect, PageEvents events);
  ~View() override;

  void Load(const std::string& address) override;
  void RunScript(const std::string& script) override;
  void Evaluate(const std::string& script, std::function<void(const std::string&)> done) override;
  void Focus() override { gtk_widget_grab_focus(web_); }
  void SetRect(const Rect& rect) override;
  void Show(bool shown) override { shown ? gtk_widget_show(web_) : gtk_widget_hide(web_); }
  // No menu is involved, so the context is empty. The copy is reported later through events_.copy,
  // not on return.
  void CopySelection() override { GatherCopy(false, PageContext()); }
  void SelectAll() override {
    webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(web_), WEBKIT_EDITING_COMMAND_SELECT_ALL);
  }
  void SetZoom(double level) override { webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(web_), level); }

  // Public because Menus() keeps a pointer to it for LastContextMenu.
  MenuRecord menu;

 private:
  struct Pending;  // an asynchronous script result on its way back
  void GatherCopy(bool from_menu, const PageContext& context);

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                gpointer self);
  static void OnCopyItem(GSimpleAction*, GVariant*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self);
  static void OnDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                         gpointer self);
  static gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self);
  static void OnScriptDone(GObject* source, GAsyncResult* result, gpointer pending);

  void Popup(const std::string& address);

  Host* const host_;
  // Held without a reference: the window may destroy it before the View goes.
  GtkWidget* area_;
  GtkWidget* web_;
  PageEvents events_;
  std::string page_;  // the address loaded: the only one the main frame may show
  // What the last shown menu was opened on. It is kept because the click on the item comes after
  // the hit test result has been handed in.
  PageContext menu_context_;
  GSimpleAction* copy_action_ = nullptr;
  // Compared as an address to recognise a drag already reported; it is not dereferenced.
  const void* last_drag_ = nullptr;
  // Shared with the script results on their way: a view gone meanwhile drops them.
  std::shared_ptr<View*> self_;
};

class Host : public PageHost {
 public:
  std::string Name() const override { return "webkit"; }
  std::unique_ptr<PageView> CreateView(WindowHandle parent, const Rect& rect, PageEvents events) override {
    GtkWidget* area = ChildAreaOf(parent);
    if (!area) {
      Log(LogLevel::kError, "page view: the window has no GTK child area");
      return nullptr;
    }
    // Made for the first view, and again for the next one after ViewGone has cleared it. The
    // download handler is connected here so that it is attached once per context, not once per
    // view.
    if (!context_) {
      context_ = webkit_web_context_new_ephemeral();
      g_signal_connect(context_, "download-started", G_CALLBACK(OnDownload), nullptr);
    }
    WebKitSettings* settings = webkit_settings_new();
    // Lets a window request made without a user's click reach OnCreate, where it is reported as a
    // popup; WebKit would otherwise block it before that.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_default_charset(settings, "utf-8");
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Built by property, since the context can be given only at construction. The web view takes
    // its own reference to the settings, so ours is dropped below.
    GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                             settings, nullptr));
    g_object_unref(settings);
    // Paired with ViewGone in the View's destructor. If the two got out of step, the context would
    // be released under a living view or kept after the last.
    ++views_;
    return std::make_unique<View>(this, area, web, rect, std::move(events));
  }
  size_t LiveViews() const override { return views_; }

  // With two views the first call leaves 1 and returns; the second reaches 0. Clearing also nulls
  // the pointer, which is what makes CreateView build a new context next time.
  void ViewGone() {
    if (--views_ > 0) return;
    // The last view: WebKit's processes end with the context.
    g_clear_object(&context_);
  }

 private:
  static void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    Log(LogLevel::kWarning, "page view: a download was refused");
    webkit_download_cancel(download);
  }

  WebKitWebContext* context_ = nullptr;
  size_t views_ = 0;
};

// Keyed by the base class pointer, so LastContextMenu can find a record without knowing View.
// Entries are added by the View's constructor and removed by its destructor.
std::map<const PageView*, MenuRecord*>& Menus() {
  static std::map<const PageView*, MenuRecord*> menus;
  return menus;
}

View::View(Host* host, GtkWidget* area, GtkWidget* web, const Rect& rect, PageEvents events)
    : host_(host), area_(area), web_(web), events_(std::move(events)), self_(std::make_shared<View*>(this)) {
  // A new widget has a floating reference; sinking it makes it ours, so web_ stays a valid object
  // even when the window destroys its children first.
  g_object_ref_sink(web_);
  gtk_widget_set_can_focus(web_, TRUE);
  gtk_fixed_put(GTK_FIXED(area_), web_, rect.left, rect.top);
  // At least one pixel each way: an empty or inverted rectangle gives 0 or less, and GTK reads -1
  // as "no size requested".
  gtk_widget_set_size_request(web_, std::max(1, rect.Width()), std::max(1, rect.Height()));
  // The action belongs to no action group; the menu item built in OnContextMenu carries it
  // directly.
  copy_action_ = g_simple_action_new("page-copy", nullptr);
  g_signal_connect(copy_action_, "activate", G_CALLBACK(OnCopyItem), this);
  g_signal_connect(web_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(web_, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(web_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(web_, "load-failed", G_CALLBACK(OnLoadFailed), this);
  g_signal_connect(web_, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(web_, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(web_, "drag-data-received", G_CALLBACK(OnDragData), this);
  g_signal_connect(web_, "focus-in-event", G_CALLBACK(OnFocusIn), this);
  gtk_widget_show(web_);
  Menus()[this] = &menu;
}

// The order matters: the record leaves the table, results on their way lose their view and the
// signals are cut before the widget is taken down, since a signal raised during gtk_widget_destroy
// would otherwise enter a half-destroyed View.
View::~View() {
  Menus().erase(this);
  *self_ = nullptr;
  g_signal_handlers_disconnect_by_data(web_, this);
  g_signal_handlers_disconnect_by_data(copy_action_, this);
  g_object_unref(copy_action_);
  // The window may have gone first (its widgets with it).
  if (GtkWidget* parent = gtk_widget_get_parent(web_)) gtk_container_remove(GTK_CONTAINER(parent), web_);
  gtk_widget_destroy(web_);
  // Gives back the reference sunk in the constructor. The host is told last, because it may then
  // release the context the web view was using.
  g_object_unref(web_);
  host_->ViewGone();
}

void View::Load(const std::string& address) {
  // Set before the load starts, because OnDecidePolicy compares the navigation with it and would
  // refuse the page itself otherwise. "a.html#top" is kept as "a.html".
  page_ = WithoutFragment(address);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_), address.c_str());
}

// No callback is passed, so the script's value and its errors are dropped.
void View::RunScript(const std::string& script) {
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Allocated for one evaluation, passed through WebKit as user data and freed by OnScriptDone.
// Either `done` or `take` is set.
struct View::Pending {
  std::weak_ptr<View*> view;
  std::function<void(const std::string&)> done;
  std::function<void(JSCValue*)> take;  // instead of done: the value itself
};

// Returns at once; `done` gets the value as JSON from a later turn of the main loop. It gets an
// empty string when the script failed or the value has no JSON form, and is not called when the
// view has gone.
void View::Evaluate(const std::string& script, std::function<void(const std::string&)> done) {
  auto* p = new Pending{self_, std::move(done), nullptr};
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, OnScriptDone, p);
}

void View::OnScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership first, so the record is freed on each path, also when the view is gone.
  std::unique_ptr<Pending> p(static_cast<Pending*>(data));
  GError* error = nullptr;
  // Called even for a lost view, since it hands over the value or the error that must be released
  // below. On an error the value is null.
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Two tests: the weak pointer fails once the View's members are gone, and the slot holds null
  // from the start of its destructor.
  auto view = p->view.lock();
  if (view && *view) {
    if (p->take) {
      p->take(value);
    } else if (p->done) {
      std::string json;
      if (value) {
        // JSON keeps the type visible: the number 3 arrives as 3, the string ok arrives with its
        // quotes. An undefined value gives null here and leaves the text empty.
        char* text = jsc_value_to_json(value, 0);
        if (text) json = text;
        g_free(text);
      }
      p->done(json);
    }
  }
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
}

void View::GatherCopy(bool from_menu, const PageContext& context) {
  auto* p = new Pending{self_, nullptr, nullptr};
  // `this` may be captured because OnScriptDone calls `take` only while the view lives. The
  // context is copied, as another right click may replace menu_context_ before the answer comes.
  p->take = [this, from_menu, context](JSCValue* value) {
    PageCopy copy;
    copy.from_menu = from_menu;
    copy.context = context;
    // A failed script leaves both texts empty, but the copy event below is still sent with its
    // context.
    if (value && jsc_value_is_object(value)) {
      for (auto [name, out] : {std::pair<const char*, std::string*>{"text", &copy.selection_text},
                               std::pair<const char*, std::string*>{"html", &copy.selection_html}}) {
        JSCValue* v = jsc_value_object_get_property(value, name);
        if (v && jsc_value_is_string(v)) {
          char* s = jsc_value_to_string(v);
          *out = s ? s : "";
          g_free(s);
        }
        if (v) g_object_unref(v);
      }
    }
    if (events_.copy) events_.copy(copy);
  };
  // The length -1 tells WebKit that the script ends at its terminating zero.
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(web_), kSelectionScript, -1, nullptr, nullptr, nullptr,
                                      OnScriptDone, p);
}

void View::SetRect(const Rect& rect) {
  // Moved only while still a child of the area. The area's pointer is just compared in the test,
  // so a window that has already dropped the widget is left alone.
  if (gtk_widget_get_parent(web_) == area_) gtk_fixed_move(GTK_FIXED(area_), web_, rect.left, rect.top);
  gtk_widget_set_size_request(web_, std::max(1, rect.Width()), std::max(1, rect.Height()));
}

void View::Popup(const std::string& address) {
  if (events_.popup) events_.popup(address);
}

// Returning TRUE means the decision was taken here, FALSE leaves it to WebKit. New-window requests
// are reported and ignored; other navigations pass only to the loaded page.
gboolean View::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer self) {
  auto* v = static_cast<View*>(self);
  // Has to come before the cast below: a response decision is another type and has no navigation
  // action.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string address = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    v->Popup(address);
    return TRUE;
  }
  // With "a.html" loaded, a jump to "a.html#part" compares equal and goes on, while "b.html" is
  // ignored.
  if (WithoutFragment(address) == v->page_) return FALSE;
  webkit_policy_decision_ignore(d);
  return TRUE;
}

// Reached by window requests from scripts. The null answer tells WebKit that no new view exists,
// so nothing opens; the address goes out as a popup, empty if there is none.
GtkWidget* View::OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  static_cast<View*>(self)->Popup(uri ? uri : "");
  return nullptr;
}

void View::OnLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer self) {
  auto* v = static_cast<View*>(self);
  // WebKit sends the finished event after a failed load too, so load_end is not a sign of success.
  if (event != WEBKIT_LOAD_FINISHED || !v->events_.load_end) return;
  const char* uri = webkit_web_view_get_uri(web);
  v->events_.load_end(uri ? uri : "");
}

// LoadErrorPage decides whether an error page is shown; without one the view stays as it is. TRUE
// in both cases keeps WebKit from putting up its own error page.
gboolean View::OnLoadFailed(WebKitWebView* web, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // A load we stopped ourselves (a refused navigation) or that was cancelled shows no error.
  const bool cancelled = error && ((error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) ||
                                   error->domain == WEBKIT_POLICY_ERROR);
  const std::string address = uri ? uri : "";
  const auto page = LoadErrorPage(address, error ? error->message : "", error ? error->code : 0, cancelled);
  if (!page) return TRUE;
  // The failed address is passed as the content's address, so the view goes on reporting it while
  // it shows the error text.
  webkit_web_view_load_alternate_html(web, page->c_str(), address.c_str(), nullptr);
  return TRUE;
}

gboolean View::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                             gpointer self) {
  auto* v = static_cast<View*>(self);
  // WebKit's own items go first, so the menu holds just what is appended below.
  webkit_context_menu_remove_all(menu);
  PageContext c;
  if (webkit_hit_test_result_context_is_link(hit)) c.link = webkit_hit_test_result_get_link_uri(hit);
  if (webkit_hit_test_result_context_is_image(hit)) c.source = webkit_hit_test_result_get_image_uri(hit);
  else if (webkit_hit_test_result_context_is_media(hit)) c.source = webkit_hit_test_result_get_media_uri(hit);
  c.selection = webkit_hit_test_result_context_is_selection(hit);
  // Cleared before the refusal test, so a right click without a menu leaves no labels of an
  // earlier one.
  v->menu.labels.clear();
  // On a blank part of the page there is no link, no source and no selection: refused goes up by
  // one and TRUE suppresses the menu.
  if (c.link.empty() && c.source.empty() && !c.selection) {
    ++v->menu.refused;
    return TRUE;  // no menu
  }
  v->menu_context_ = c;
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(G_ACTION(v->copy_action_), "复制", nullptr));
  v->menu.labels.push_back("复制");
  ++v->menu.shown;
  return FALSE;
}

void View::OnCopyItem(GSimpleAction*, GVariant*, gpointer self) {
  auto* v = static_cast<View*>(self);
  v->GatherCopy(true, v->menu_context_);
}

// TRUE ends the key here, so the page does not see it; FALSE passes it on. The character argument
// is 0 for keys that type none.
gboolean View::OnKeyPress(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* v = static_cast<View*>(self);
  if (!v->events_.key_down) return FALSE;
  return v->events_.key_down(gtk::VirtualKey(e->keyval), gtk::Modifiers(e->state), gdk_keyval_to_unicode(e->keyval))
             ? TRUE
             : FALSE;
}

void View::OnDragData(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                      gpointer self) {
  auto* v = static_cast<View*>(self);
  // One report per drag; the data then goes on to the page.
  if (context == v->last_drag_ || !v->events_.drag_enter) return;
  gchar** uris = gtk_selection_data_get_uris(data);
  // Data in another form than a URI list is passed over without noting the drag, so a later
  // delivery with URIs can still be reported.
  if (!uris) return;
  v->last_drag_ = context;
  std::vector<std::string> files;
  for (gchar** u = uris; *u; ++u) {
    // A URI that is no local file gives null and is skipped; a drag of web links alone is thus
    // reported with an empty list.
    if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
      files.push_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  v->events_.drag_enter(files);
}

gboolean View::OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer self) {
  auto* v = static_cast<View*>(self);
  if (v->events_.focus_in) v->events_.focus_in();
  // FALSE lets the widget do its own focus handling as well.
  return FALSE;
}

// The backend is checked before the load, so a run without GTK does not pull the library in. After
// a failure the next call tries again; after a success callers get the same Host, which they do
// not own.
PageHost* MakeHost(std::string* error) {
  if (CurrentBackend().Name() != "gtk") {
    if (error) *error = "the WebKit page host needs the GTK backend";
    return nullptr;
  }
  if (!LoadWebKit(error)) return nullptr;
  static Host host;
  return &host;
}

// The process ids below `pid` whose command is one of WebKit's helpers.
void CountHelpers(pid_t pid, const std::map<pid_t, std::vector<std::pair<pid_t, std::string>>>& tree, size_t* n) {
  auto it = tree.find(pid);
  if (it == tree.end()) return;
  for (const auto& [child, comm] : it->second) {
    // The kernel cuts command names to 15 characters: WebKitNetworkProcess reads
    // "WebKitNetworkPr", which the prefix test still matches, and "xdg-dbus-proxy" with its 14
    // fits whole.
    if (comm.rfind("WebKit", 0) == 0 || comm == "bwrap" || comm == "xdg-dbus-proxy") ++*n;
    // Descends through children that are not helpers too, because a launcher may stand between
    // this process and a helper.
    CountHelpers(child, tree, n);
  }
}

}  // namespace

void Register() { RegisterWebKitPageHost(MakeHost); }

// Returns a copy; a view that is not in the table gives an empty record.
MenuRecord LastContextMenu(const PageView* view) {
  auto it = Menus().find(view);
  return it == Menus().end() ? MenuRecord() : *it->second;
}

// Reads the process table into a map from parent to children, then counts below this process. It
// is a snapshot: processes may start or end while it is read. Without /proc the answer is 0.
size_t HelperProcessCount() {
  std::map<pid_t, std::vector<std::pair<pid_t, std::string>>> tree;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(e->d_name, &end, 10);
    // Keeps entries that are a number to their last character: "71" passes, "self" gives 0 and is
    // skipped.
    if (pid <= 0 || *end) continue;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // A process that ended since the directory was read has no readable line and is left out.
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    // Parsing restarts after the last parenthesis. In "71 (a) b) S 40" open is 3 and close is 8,
    // so the command is "a) b", the state S and the parent 40.
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long ppid = 0;
    rest >> state >> ppid;
    if (state == "Z") continue;  // ended, only not reaped yet
    tree[static_cast<pid_t>(ppid)].push_back({static_cast<pid_t>(pid), line.substr(open + 1, close - open - 1)});
  }
  closedir(proc);
  size_t n = 0;
  CountHelpers(getpid(), tree, &n);
  return n;
}

}  // namespace platform::ui::webview::webkit
