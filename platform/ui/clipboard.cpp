/*
 * Runs clipboard transactions over one process-wide record: an open flag, the table of registered
 * format names and the backend pointer, all under one mutex. OpenClipboard claims the flag and
 * copies what the host holds into the transaction's pending_. Setters and getters then work on
 * that copy alone, so a getter sees what the same transaction has just set. Close hands the copy
 * to the host if something changed, then gives the flag back. The host's Read and Offer run
 * without the mutex held.
 */
#include "platform/ui/clipboard.h"

#include <mutex>

#include "platform/codepage/utf8.h"
#include "platform/ui/file_list.h"
#include "platform/ui/headless/headless_services.h"
#include "platform/ui/service_log.h"

namespace platform::ui {
namespace {

constexpr ClipboardFormat kFirstRegistered = 0xC000;

struct Shared {
  std::mutex mu;
  bool open = false;                           // guarded by mu
  std::map<std::string, ClipboardFormat> ids;  // guarded by mu
  std::vector<std::string> names;              // guarded by mu; index = id - kFirstRegistered
  ClipboardHost* host = nullptr;               // guarded by mu
};

// Allocated once and never deleted, so a transaction that closes during program exit still finds a
// live mutex.
Shared& TheShared() {
  static Shared* s = new Shared;
  return *s;
}

// The lock covers only the pointer read. Callers use the returned host unlocked, so an installed
// host must stay alive while a transaction may still reach it.
ClipboardHost& Host() {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.host ? *s.host : HeadlessClipboard();
}

Json::Value FormatsJson(const ClipboardContents& c) {
  Json::Value out(Json::arrayValue);
  for (const auto& [format, item] : c) {
    (void)item;
    // The standard formats have no registered name, so they are logged as numbers, for example 13.
    const std::string name = FormatName(format);
    out.append(name.empty() ? Json::Value(format) : Json::Value(name));
  }
  return out;
}

}  // namespace

ClipboardFormat RegisterFormat(const std::string& name) {
  if (name.empty()) return 0;
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mu);
  auto it = s.ids.find(name);
  if (it != s.ids.end()) return it->second;
  // Ids follow the order of registration: the third distinct name gets 0xC002. Both tables must
  // grow together, since FormatName uses the id less 0xC000 as its index.
  const ClipboardFormat id = kFirstRegistered + static_cast<ClipboardFormat>(s.names.size());
  s.ids.emplace(name, id);
  s.names.push_back(name);
  return id;
}

std::string FormatName(ClipboardFormat format) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mu);
  // The lower bound is tested first because the subtraction is unsigned and would wrap for a
  // smaller id.
  if (format < kFirstRegistered || format - kFirstRegistered >= s.names.size()) return "";
  return s.names[format - kFirstRegistered];
}

std::string FormatTarget(ClipboardFormat format) {
  switch (format) {
    case kClipText:
    case kClipUnicodeText: return "UTF8_STRING";
    case kClipImage: return "image/png";
    case kClipFileList: return "text/uri-list";
    default: break;
  }
  const std::string name = FormatName(format);
  if (name.empty()) return "";
  std::string target = "application/x-orv-";
  for (char c : name) target += c == ' ' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return target;
}

std::unique_ptr<ClipboardTransaction> OpenClipboard() {
  Shared& s = TheShared();
  {
    // The inner block drops the lock before Host() is called, which takes the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.open) {
      RecordServiceUse("clipboard", "busy", Json::Value());
      return nullptr;
    }
    s.open = true;
  }
  std::unique_ptr<ClipboardTransaction> t(new ClipboardTransaction());
  t->pending_ = Host().Read();
  return t;
}

ClipboardTransaction::ClipboardTransaction() = default;
ClipboardTransaction::~ClipboardTransaction() { Close(); }

void ClipboardTransaction::Close() {
  if (!open_) return;
  open_ = false;
  if (changed_) {
    // pending_ still includes what Read returned, unless Empty cleared it.
    Host().Offer(pending_, !emptied_);
    Json::Value e;
    e["formats"] = FormatsJson(pending_);
    RecordServiceUse("clipboard", "offer", e);
  }
  // Taken only now because Host() and FormatsJson lock the same mutex. Clearing the flag last also
  // keeps another transaction from opening before Offer has returned.
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mu);
  s.open = false;
}

const ClipboardContents& ClipboardTransaction::View() const { return pending_; }

void ClipboardTransaction::Empty() {
  pending_.clear();
  // Marks a change even if nothing is set afterwards, so that Close offers an empty set.
  changed_ = true;
  emptied_ = true;
}

void ClipboardTransaction::SetText(const std::wstring& text) {
  ClipboardItem item;
  item.bytes = WideToUtf8(text);
  pending_[kClipText] = item;
  pending_[kClipUnicodeText] = std::move(item);
  changed_ = true;
}

bool ClipboardTransaction::SetBytes(ClipboardFormat format, std::string bytes) {
  // Standard ids such as kClipText have no registered name and are refused here too.
  if (FormatName(format).empty()) return false;
  pending_[format].bytes = std::move(bytes);
  changed_ = true;
  return true;
}

bool ClipboardTransaction::SetImage(ClipboardImage image) {
  // A 2 by 3 image must bring exactly 24 bytes.
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4)
    return false;
  pending_[kClipImage].image = std::move(image);
  changed_ = true;
  return true;
}

void ClipboardTransaction::SetFileList(const std::vector<std::string>& paths) {
  // The entry is created even if cleaning leaves no path, so the format then counts as available.
  pending_[kClipFileList].files = CleanFileList(paths, "clipboard");
  changed_ = true;
}

bool ClipboardTransaction::IsFormatAvailable(ClipboardFormat format) const { return View().count(format) > 0; }
bool ClipboardTransaction::AnyFormat() const { return !View().empty(); }

std::optional<std::wstring> ClipboardTransaction::GetText() const {
  auto it = View().find(kClipUnicodeText);
  if (it == View().end()) it = View().find(kClipText);
  if (it == View().end()) return std::nullopt;
  return Utf8ToWide(it->second.bytes);
}

std::optional<std::string> ClipboardTransaction::GetBytes(ClipboardFormat format) const {
  auto it = View().find(format);
  if (it == View().end()) return std::nullopt;
  return it->second.bytes;
}

std::optional<ClipboardImage> ClipboardTransaction::GetImage() const {
  auto it = View().find(kClipImage);
  if (it == View().end()) return std::nullopt;
  return it->second.image;
}

std::optional<std::vector<std::string>> ClipboardTransaction::GetFileList() const {
  auto it = View().find(kClipFileList);
  if (it == View().end()) return std::nullopt;
  // The list may come from the host's Read rather than SetFileList, so it is cleaned on the way
  // out as well.
  return CleanFileList(it->second.files, "clipboard");
}

void InstallClipboardHost(ClipboardHost* host) {
  Shared& s = TheShared();
  std::lock_guard<std::mutex> lock(s.mu);
  s.host = host;
}

}  // namespace platform::ui
