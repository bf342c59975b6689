/*
 * Keeps the one trace file of the process and turns toolkit events into lines in it. The hooks
 * build a JSON object from a window, notification or control and hand it to Write, which stamps it
 * with the time and appends it under g_mu. Open also subscribes to the service log, so service
 * uses reach the same file without a hook here. PropertyChanged sends text and user data through
 * the masking helpers before they become a value. The flag g_active is the quick test ahead of any
 * work, while the descriptor under g_mu decides whether a line is written.
 */
#include "platform/ui/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/codepage/utf8.h"
#include "platform/ui/controls.h"
#include "platform/ui/list.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/service_log.h"
#include "platform/ui/window.h"

namespace platform::ui::trace {
namespace {

using Steady = std::chrono::steady_clock;

// Readable without g_mu, so a hook can give up before it builds any JSON; it changes only while
// g_mu is held.
std::atomic<bool> g_active{false};
std::mutex g_mu;
int g_fd = -1;                 // guarded by g_mu
Steady::time_point g_opened;   // guarded by g_mu

// The builder is made once and never destroyed, so a line written late in process exit still finds
// it.
const Json::StreamWriterBuilder& Writer() {
  static const Json::StreamWriterBuilder* builder = [] {
    auto* b = new Json::StreamWriterBuilder;
    (*b)["indentation"] = "";
    (*b)["emitUTF8"] = true;
    return b;
  }();
  return *builder;
}

// One write may take only part of the line: if 60 of 100 bytes went, the next pass sends the
// remaining 40 from offset 60. An interrupted call is repeated.
void WriteAll(int fd, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses trace lines, never the client
    done += static_cast<size_t>(n);
  }
}

Json::Value WindowFields(const char* event, const Window& w) {
  Json::Value v(Json::objectValue);
  v["event"] = event;
  v["window"] = Json::UInt64(w.GetHWND());
  v["class"] = w.GetWindowClassName();
  v["layout"] = w.GetLayoutName();
  v["rect"] = RectJson(w.GetWindowRect());
  return v;
}

}  // namespace

bool Open(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = "cannot open the trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  // A file that already existed keeps its mode through open: make it ours alone.
  if (::fchmod(fd, 0600) != 0) {
    if (error) *error = "cannot make the trace file " + path + " private: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lock(g_mu);
  // Write uses the descriptor only under this lock, so the old file is never closed in the middle
  // of a line.
  if (g_fd >= 0) ::close(g_fd);
  g_fd = fd;
  g_opened = Steady::now();
  g_active.store(true, std::memory_order_release);
  // Every box, dialog, menu and other service use, with its answer, as it happens.
  SetServiceObserver([](const Json::Value& use) {
    Json::Value v = use;
    v["event"] = "service";
    Write(std::move(v));
  });
  return true;
}

void Close() {
  SetServiceObserver(nullptr);
  std::lock_guard<std::mutex> lock(g_mu);
  g_active.store(false, std::memory_order_release);
  if (g_fd >= 0) ::close(g_fd);
  g_fd = -1;
}

bool Active() { return g_active.load(std::memory_order_acquire); }

void Write(Json::Value event) {
  if (!Active()) return;
  std::lock_guard<std::mutex> lock(g_mu);
  // Close may have run between the check above and taking the lock.
  if (g_fd < 0) return;
  // Read under the lock, so the times never run backwards from one line to the next; 1.5 seconds
  // after Open gives 1500.
  event["t"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - g_opened).count());
  std::string line = CompactJson(event);
  line += '\n';
  WriteAll(g_fd, line);
}

bool IsMasked(Control& control) {
  if (control.IsSecret()) return true;
  const auto* edit = static_cast<const Edit*>(control.GetInterface("Edit"));
  return edit && edit->IsPasswordMode();
}

std::string ShownText(Control& control) { return IsMasked(control) ? kMasked : control.GetText(); }

// Password mode alone does not hide user data: only the secret mark does, unlike in ShownText.
std::string ShownUserData(Control& control) {
  return control.IsSecret() ? kMasked : control.GetUserData();
}

std::string CompactJson(const Json::Value& value) { return Json::writeString(Writer(), value); }

Json::Value RectJson(const Rect& r) {
  Json::Value v(Json::arrayValue);
  v.append(r.left);
  v.append(r.top);
  v.append(r.right);
  v.append(r.bottom);
  return v;
}

void WindowEvent(const char* event, const Window& window) {
  if (!Active()) return;
  Json::Value v = WindowFields(event, window);
  if (std::strcmp(event, "text") == 0) v["text"] = platform::WideToUtf8(window.GetWindowText());
  Write(std::move(v));
}

void NotifyEvent(const PaintManager& manager, const Notify& n) {
  if (!Active()) return;
  Json::Value v(Json::objectValue);
  v["event"] = "notify";
  v["window"] = Json::UInt64(manager.GetWindow());
  // Without a sender both fields are empty strings rather than absent.
  v["sender"] = n.sender ? n.sender->GetName() : std::string();
  v["sender_class"] = n.sender ? n.sender->GetClass() : std::string();
  v["type"] = n.type;
  v["wparam"] = Json::UInt64(n.wparam);
  Write(std::move(v));
}

void PropertyChanged(Control& c, const char* property) {
  // A tree still being built belongs to no window yet: its first values are no change.
  if (!Active() || c.GetName().empty() || !c.GetManager()) return;
  Json::Value v(Json::objectValue);
  v["event"] = "property";
  v["window"] = Json::UInt64(c.GetManager()->GetWindow());
  v["name"] = c.GetName();
  v["class"] = c.GetClass();
  v["property"] = property;
  const std::string p = property;
  // A property outside this chain is still traced, but without a value.
  if (p == "text") v["value"] = ShownText(c);
  else if (p == "userdata") v["value"] = ShownUserData(c);
  else if (p == "visible") v["value"] = c.IsOwnVisible();
  else if (p == "enabled") v["value"] = c.IsEnabled();
  else if (p == "checked") {
    auto* option = static_cast<Option*>(c.GetInterface("Option"));
    v["value"] = option && option->IsSelected();
  } else if (p == "selected") {
    auto* row = static_cast<ListContainerElement*>(c.GetInterface("ListContainerElement"));
    v["value"] = row && row->IsSelected();
  }
  Write(std::move(v));
}

}  // namespace platform::ui::trace
