/*
 * Lets the page host call WebKit by its ordinary function names although the library is loaded at
 * run time. LoadWebKit must succeed first; after that each extern C function below looks its real
 * counterpart up on its first call, keeps the pointer in a static and passes arguments and result
 * through unchanged. The definitions here are what the linker binds those calls to, so a WebKit
 * function the host newly calls needs a forwarder in the same form. A missing symbol ends the
 * process at the first call, not at load time.
 */
#include "platform/ui/webview/webkit_library.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

#include "platform/late_library.h"

namespace platform::ui::webview::webkit {

namespace {

// Global: WebKit's own modules (its injected bundle, media plug-ins) look
// its symbols up in the process.
LateLibrary& TheLibrary() {
  // Made on first use and shared by LoadWebKit and Real, so symbols are looked up in the same
  // library that was loaded.
  static LateLibrary library(ORV_WEBKIT_LIBRARY, true);
  return library;
}

}  // namespace

bool LoadWebKit(std::string* error) { return TheLibrary().Load(error); }

namespace {

// The library's own function of that name. Only a view of the host calls
// these, and the host exists only once the library loaded: anything else is
// a fault of ours, reported and ended here rather than jumping to nothing.
template <class F>
F Real(const char* name) {
  void* found = TheLibrary().Symbol(name);
  if (!found) {
    std::fprintf(stderr, "webkit: %s is not available\n", name);
    std::abort();
  }
  // The cast cannot be checked: F must be the exact type of the named function, which is why the
  // forwarders derive it from their own declaration.
  return reinterpret_cast<F>(found);
}

}  // namespace
}  // namespace platform::ui::webview::webkit

// The functions the page host calls, each forwarding to the loaded library's
// (declared by WebKit's headers, so their types are checked here).
using platform::ui::webview::webkit::Real;

extern "C" {

gboolean jsc_value_is_object(JSCValue* value) {
  // The static is set once, even when threads race, and later calls go straight through the
  // pointer. The type comes from WebKit's header, but the quoted name is plain text: a misspelt
  // one compiles and aborts at the first call.
  static const auto real = Real<decltype(&jsc_value_is_object)>("jsc_value_is_object");
  return real(value);
}

gboolean jsc_value_is_string(JSCValue* value) {
  static const auto real = Real<decltype(&jsc_value_is_string)>("jsc_value_is_string");
  return real(value);
}

// The caller gets a reference of its own and releases it with g_object_unref; a property that does
// not exist yields a value holding undefined, not null.
JSCValue* jsc_value_object_get_property(JSCValue* value, const char* name) {
  static const auto real = Real<decltype(&jsc_value_object_get_property)>("jsc_value_object_get_property");
  return real(value, name);
}

// The caller frees the text with g_free. Indent 0 gives one line without added white space.
char* jsc_value_to_json(JSCValue* value, guint indent) {
  static const auto real = Real<decltype(&jsc_value_to_json)>("jsc_value_to_json");
  return real(value, indent);
}

char* jsc_value_to_string(JSCValue* value) {
  static const auto real = Real<decltype(&jsc_value_to_string)>("jsc_value_to_string");
  return real(value);
}

// The menu takes over the item's floating reference, so the caller does not unref it after
// appending.
void webkit_context_menu_append(WebKitContextMenu* menu, WebKitContextMenuItem* item) {
  static const auto real = Real<decltype(&webkit_context_menu_append)>("webkit_context_menu_append");
  real(menu, item);
}

WebKitContextMenuItem* webkit_context_menu_item_new_from_gaction(GAction* action, const gchar* label, GVariant* target) {
  static const auto real = Real<decltype(&webkit_context_menu_item_new_from_gaction)>("webkit_context_menu_item_new_from_gaction");
  return real(action, label, target);
}

void webkit_context_menu_remove_all(WebKitContextMenu* menu) {
  static const auto real = Real<decltype(&webkit_context_menu_remove_all)>("webkit_context_menu_remove_all");
  real(menu);
}

void webkit_download_cancel(WebKitDownload* download) {
  static const auto real = Real<decltype(&webkit_download_cancel)>("webkit_download_cancel");
  real(download);
}

// The context_is tests are independent: a picture inside a link answers true here and to the link
// test, so a caller checks each rather than stopping at the first.
gboolean webkit_hit_test_result_context_is_image(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_context_is_image)>("webkit_hit_test_result_context_is_image");
  return real(hit_test_result);
}

gboolean webkit_hit_test_result_context_is_link(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_context_is_link)>("webkit_hit_test_result_context_is_link");
  return real(hit_test_result);
}

gboolean webkit_hit_test_result_context_is_media(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_context_is_media)>("webkit_hit_test_result_context_is_media");
  return real(hit_test_result);
}

gboolean webkit_hit_test_result_context_is_selection(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_context_is_selection)>("webkit_hit_test_result_context_is_selection");
  return real(hit_test_result);
}

// This address and those of the link and media getters belong to the hit test result: copy them
// before it goes, and do not free them. Null when there is no such element.
const gchar* webkit_hit_test_result_get_image_uri(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_get_image_uri)>("webkit_hit_test_result_get_image_uri");
  return real(hit_test_result);
}

const gchar* webkit_hit_test_result_get_link_uri(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_get_link_uri)>("webkit_hit_test_result_get_link_uri");
  return real(hit_test_result);
}

const gchar* webkit_hit_test_result_get_media_uri(WebKitHitTestResult* hit_test_result) {
  static const auto real = Real<decltype(&webkit_hit_test_result_get_media_uri)>("webkit_hit_test_result_get_media_uri");
  return real(hit_test_result);
}

WebKitURIRequest* webkit_navigation_action_get_request(WebKitNavigationAction* navigation) {
  static const auto real = Real<decltype(&webkit_navigation_action_get_request)>("webkit_navigation_action_get_request");
  return real(navigation);
}

WebKitNavigationAction* webkit_navigation_policy_decision_get_navigation_action(WebKitNavigationPolicyDecision* decision) {
  static const auto real = Real<decltype(&webkit_navigation_policy_decision_get_navigation_action)>("webkit_navigation_policy_decision_get_navigation_action");
  return real(decision);
}

// Needed even where no caller spells it out: the header's cast and type-check macros for
// navigation decisions expand to this call.
GType webkit_navigation_policy_decision_get_type() {
  static const auto real = Real<decltype(&webkit_navigation_policy_decision_get_type)>("webkit_navigation_policy_decision_get_type");
  return real();
}

// WEBKIT_NETWORK_ERROR expands to this call, so comparing an error's domain with that macro comes
// through here.
GQuark webkit_network_error_quark() {
  static const auto real = Real<decltype(&webkit_network_error_quark)>("webkit_network_error_quark");
  return real();
}

// WebKit lets a navigation go ahead when nobody settles its decision, so refusing one has to reach
// this call.
void webkit_policy_decision_ignore(WebKitPolicyDecision* decision) {
  static const auto real = Real<decltype(&webkit_policy_decision_ignore)>("webkit_policy_decision_ignore");
  real(decision);
}

GQuark webkit_policy_error_quark() {
  static const auto real = Real<decltype(&webkit_policy_error_quark)>("webkit_policy_error_quark");
  return real();
}

WebKitSettings* webkit_settings_new() {
  static const auto real = Real<decltype(&webkit_settings_new)>("webkit_settings_new");
  return real();
}

void webkit_settings_set_default_charset(WebKitSettings* settings, const gchar* default_charset) {
  static const auto real = Real<decltype(&webkit_settings_set_default_charset)>("webkit_settings_set_default_charset");
  real(settings, default_charset);
}

void webkit_settings_set_enable_back_forward_navigation_gestures(WebKitSettings* settings, gboolean enabled) {
  static const auto real = Real<decltype(&webkit_settings_set_enable_back_forward_navigation_gestures)>("webkit_settings_set_enable_back_forward_navigation_gestures");
  real(settings, enabled);
}

void webkit_settings_set_enable_developer_extras(WebKitSettings* settings, gboolean enabled) {
  static const auto real = Real<decltype(&webkit_settings_set_enable_developer_extras)>("webkit_settings_set_enable_developer_extras");
  real(settings, enabled);
}

void webkit_settings_set_hardware_acceleration_policy(WebKitSettings* settings, WebKitHardwareAccelerationPolicy policy) {
  static const auto real = Real<decltype(&webkit_settings_set_hardware_acceleration_policy)>("webkit_settings_set_hardware_acceleration_policy");
  real(settings, policy);
}

void webkit_settings_set_javascript_can_open_windows_automatically(WebKitSettings* settings, gboolean enabled) {
  static const auto real = Real<decltype(&webkit_settings_set_javascript_can_open_windows_automatically)>("webkit_settings_set_javascript_can_open_windows_automatically");
  real(settings, enabled);
}

const gchar* webkit_uri_request_get_uri(WebKitURIRequest* request) {
  static const auto real = Real<decltype(&webkit_uri_request_get_uri)>("webkit_uri_request_get_uri");
  return real(request);
}

// The context keeps its website data in memory only, so cookies and caches do not outlast it. The
// caller owns the reference.
WebKitWebContext* webkit_web_context_new_ephemeral() {
  static const auto real = Real<decltype(&webkit_web_context_new_ephemeral)>("webkit_web_context_new_ephemeral");
  return real();
}

// Returns before the script's result is known; that comes through callback on the main loop.
// Length -1 means script is null-terminated, and a null world_name picks the page's own script
// world.
void webkit_web_view_evaluate_javascript(WebKitWebView* web_view, const char* script, gssize length, const char* world_name, const char* source_uri, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
  static const auto real = Real<decltype(&webkit_web_view_evaluate_javascript)>("webkit_web_view_evaluate_javascript");
  real(web_view, script, length, world_name, source_uri, cancellable, callback, user_data);
}

// Belongs in the callback of the call above. Null means the script failed and error is set;
// otherwise the caller owns the value.
JSCValue* webkit_web_view_evaluate_javascript_finish(WebKitWebView* web_view, GAsyncResult* result, GError* * error) {
  static const auto real = Real<decltype(&webkit_web_view_evaluate_javascript_finish)>("webkit_web_view_evaluate_javascript_finish");
  return real(web_view, result, error);
}

void webkit_web_view_execute_editing_command(WebKitWebView* web_view, const gchar* command) {
  static const auto real = Real<decltype(&webkit_web_view_execute_editing_command)>("webkit_web_view_execute_editing_command");
  real(web_view, command);
}

GType webkit_web_view_get_type() {
  static const auto real = Real<decltype(&webkit_web_view_get_type)>("webkit_web_view_get_type");
  return real();
}

// Owned by the view and replaced as it navigates, so keep a copy, not the pointer.
const gchar* webkit_web_view_get_uri(WebKitWebView* web_view) {
  static const auto real = Real<decltype(&webkit_web_view_get_uri)>("webkit_web_view_get_uri");
  return real(web_view);
}

// The view then reports content_uri as its address, so an error page can stand under the address
// that failed.
void webkit_web_view_load_alternate_html(WebKitWebView* web_view, const gchar* content, const gchar* content_uri, const gchar* base_uri) {
  static const auto real = Real<decltype(&webkit_web_view_load_alternate_html)>("webkit_web_view_load_alternate_html");
  real(web_view, content, content_uri, base_uri);
}

void webkit_web_view_load_uri(WebKitWebView* web_view, const gchar* uri) {
  static const auto real = Real<decltype(&webkit_web_view_load_uri)>("webkit_web_view_load_uri");
  real(web_view, uri);
}

// A factor, not a percentage: 1.0 is the natural size and 1.5 is half as large again.
void webkit_web_view_set_zoom_level(WebKitWebView* web_view, gdouble zoom_level) {
  static const auto real = Real<decltype(&webkit_web_view_set_zoom_level)>("webkit_web_view_set_zoom_level");
  real(web_view, zoom_level);
}

}  // extern "C"
