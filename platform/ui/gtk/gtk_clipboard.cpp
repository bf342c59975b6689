/*
 * Exchanges clipboard contents with other X programs through GTK. Reading asks the owner for its
 * target list, fetches the useful targets one at a time and converts them to clipboard formats; if
 * the selection is ours, the stored offer is returned instead. Offering builds a target table,
 * takes the selection and stores the contents, which GTK later requests piece by piece through Get
 * and Provide. The info number given to each target links the two halves: it selects a conversion
 * or indexes targets_. Reads run a modal loop while they wait, so other UI work can happen in
 * between.
 */
#include "platform/ui/gtk/gtk_clipboard.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "platform/codepage/utf8.h"
#include "platform/image/image.h"
#include "platform/ui/loop.h"
#include "platform/ui/ui_log.h"

namespace platform::ui::gtk {
namespace {

// Info numbers of the targets we make ourselves; the others index targets_.
constexpr guint kInfoRawText = 100004;
// These start far above any likely index into targets_, so one number can serve as either a kind
// or an index.
constexpr guint kInfoText = 100000, kInfoPng = 100001, kInfoUris = 100002, kInfoHtml = 100003;
constexpr const char* kHtmlFormat = "HTML Format";
constexpr const char* kHostKey = "orv-clipboard-host";
constexpr const char* kEmptyTarget = "application/x-orv-empty";

// Set by the host's constructor; Read and Offer refuse to work on another thread.
std::thread::id g_gtk_thread;

GtkClipboard* Board() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// One asynchronous read; whoever ends last (the callback or the waiter) frees it.
struct Pending {
  bool done = false, ok = false;
  std::string bytes;
  std::vector<std::string> targets;
  // One reference is for the callback and one for the waiter. After a timeout the waiter leaves
  // first, and a late callback still writes into a live object. A plain int is enough because both
  // sides run on the GTK thread.
  int refs = 2;
  void Unref() {
    if (--refs == 0) delete this;
  }
};

// False covers both a timeout and an answer without data; done tells the caller which of the two
// it was.
bool Wait(Pending* p, int ms) {
  (void)RunModal([p] { return p->done; }, ms);
  return p->done && p->ok;
}

bool ReadTarget(const std::string& target, int ms, std::string* out) {
  auto* p = new Pending;
  gtk_clipboard_request_contents(
      Board(), gdk_atom_intern(target.c_str(), FALSE),
      [](GtkClipboard*, GtkSelectionData* d, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        const gint n = d ? gtk_selection_data_get_length(d) : -1;
        // A negative length means the owner gave nothing. Zero is a valid empty answer and counts
        // as success.
        if (n >= 0) {
          p->ok = true;
          const guchar* bytes = gtk_selection_data_get_data(d);
          if (bytes) p->bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        }
        p->done = true;
        p->Unref();
      },
      p);
  const bool ok = Wait(p, ms);
  // The bytes are moved out before Unref, which may delete the object. A refusal stays silent;
  // only a timeout is logged.
  if (ok) *out = std::move(p->bytes);
  else if (!p->done) Log(LogLevel::kWarning, "clipboard: the owner did not give \"" + target + "\" in time");
  p->Unref();
  return ok;
}

std::vector<std::string> ReadTargets(int ms) {
  auto* p = new Pending;
  gtk_clipboard_request_targets(
      Board(),
      [](GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        // A count of zero or below skips the loop, so an owner without targets gives an empty
        // list, the same result as a timeout.
        for (gint i = 0; i < n; ++i) {
          // GDK returns a new string for the name, which has to be freed here.
          gchar* name = gdk_atom_name(atoms[i]);
          p->targets.emplace_back(name);
          g_free(name);
        }
        p->ok = true;
        p->done = true;
        p->Unref();
      },
      p);
  std::vector<std::string> out;
  if (Wait(p, ms)) out = std::move(p->targets);
  p->Unref();
  return out;
}

std::vector<ClipboardFormat> RegisteredFormats() {
  std::vector<ClipboardFormat> out;
  // Registered formats are taken to be numbered without gaps from 0xC000; the first number without
  // a name ends the list.
  for (ClipboardFormat f = 0xC000; !FormatName(f).empty(); ++f) out.push_back(f);
  return out;
}

// The selection's own bookkeeping targets, never kept as data.
bool IsMetaTarget(const std::string& t) {
  // The empty marker is listed too, so an emptied clipboard offered by another instance is not
  // carried along as data.
  static const std::set<std::string> meta = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                                             "INSERT_PROPERTY", "INSERT_SELECTION", kEmptyTarget};
  return meta.count(t) > 0;
}

// UTF-16 (with its byte-order mark, as some programs offer text/html) to UTF-8.
std::string HtmlToUtf8(const std::string& bytes) {
  // FF FE is the little-endian byte-order mark. It is skipped before conversion so that it does
  // not end up in the text; bytes without it pass through unchanged.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    gchar* u = g_convert(bytes.data() + 2, static_cast<gssize>(bytes.size() - 2), "UTF-8", "UTF-16LE", nullptr,
                         nullptr, nullptr);
    // g_convert returns null when the input is not valid UTF-16, which gives an empty string.
    std::string out = u ? u : "";
    g_free(u);
    return out;
  }
  return bytes;
}

// A PNG whose header promises more than the image limits allow is not decoded.
bool DecodePng(const std::string& png, ClipboardImage* image) {
  // 24 bytes hold the 8-byte signature, the first chunk's length and type, and the width and
  // height read below, so be32 stays inside the data.
  if (png.size() < 24 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  // Width and height are big-endian numbers at offsets 16 and 20: the bytes 00 00 01 00 give 256.
  const uint32_t w = be32(16), h = be32(20);
  const ImageLimits limits = GetImageLimits();
  // The product is taken in 64 bits, because 65536 by 65536 would wrap to 0 in 32 and slip under
  // the pixel limit.
  if (w == 0 || h == 0 || w > limits.max_side || h > limits.max_side ||
      static_cast<uint64_t>(w) * h > limits.max_pixels) {
    Log(LogLevel::kWarning, "clipboard: a picture of " + std::to_string(w) + "x" + std::to_string(h) +
                                " is beyond the image limits; left out");
    return false;
  }
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return false;
  const bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // A loader has to be closed before it is released, so this runs even when the write failed.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  // The pixbuf belongs to the loader and goes away with it, so it gets no unref of its own.
  GdkPixbuf* pb = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  bool ok = false;
  // The decoded size must match the header's, since the limits were checked against the header and
  // the copy below uses those numbers.
  if (pb && static_cast<uint32_t>(gdk_pixbuf_get_width(pb)) == w && static_cast<uint32_t>(gdk_pixbuf_get_height(pb)) == h) {
    // Makes a new four-channel copy, opaque where the picture had no alpha; FALSE means no colour
    // is turned transparent.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pb, FALSE, 0, 0, 0);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* px = gdk_pixbuf_read_pixels(rgba);
    image->width = w;
    image->height = h;
    // Our rows are packed at width times 4 bytes, while GdkPixbuf may pad its rows to a longer
    // stride, so the copy goes row by row.
    image->rgba.resize(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(image->rgba.data() + static_cast<size_t>(y) * w * 4, px + static_cast<size_t>(y) * stride, w * 4);
    g_object_unref(rgba);
    ok = true;
  }
  g_object_unref(loader);
  return ok;
}

std::string EncodePng(const ClipboardImage& image) {
  // GdkPixbuf would read width times height times 4 bytes from the buffer, so the size must match
  // exactly: 2 by 3 pixels need 24 bytes.
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4 || !image.width) return "";
  // The pixels are not copied and no destroy function is given, so image must outlive pb, which is
  // released before returning.
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                           static_cast<int>(image.width), static_cast<int>(image.height),
                                           static_cast<int>(image.width * 4), nullptr, nullptr);
  gchar* buf = nullptr;
  gsize n = 0;
  std::string out;
  if (gdk_pixbuf_save_to_buffer(pb, &buf, &n, "png", nullptr, nullptr)) out.assign(buf, n);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

// The number after "<key>:" in the header; -1 when absent.
long HeaderNumber(const std::string& text, const char* key) {
  const size_t at = text.find(key);
  // A key found beyond the first 400 bytes is taken to be document text, not part of the header.
  if (at == std::string::npos || at > 400) return -1;
  const size_t digits = at + std::strlen(key);
  size_t end = digits;
  while (end < text.size() && end < digits + 12 && text[end] >= '0' && text[end] <= '9') ++end;
  // Also the result for a negative value such as "StartHTML:-1", because the minus sign is not a
  // digit.
  if (end == digits) return -1;
  // Leading zeros do no harm: "0000000105" gives 105.
  return std::stol(text.substr(digits, end - digits));
}

}  // namespace

std::string WrapHtmlFormat(const std::string& html) {
  std::string document, prefix, suffix;
  const bool whole = html.find("<html") != std::string::npos || html.find("<HTML") != std::string::npos;
  if (whole) {
    document = html;
  } else {
    prefix = "<html><body>\r\n<!--StartFragment-->";
    suffix = "<!--EndFragment-->\r\n</body></html>";
    document = prefix + html + suffix;
  }
  // The header's numbers have a fixed width, so its length is known before they are.
  const char* layout = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n";
  char header[200];
  // This first pass with zeros only measures the header, which comes to 105 bytes; the second pass
  // writes the real offsets into the same space.
  const size_t header_len = static_cast<size_t>(std::snprintf(header, sizeof header, layout, size_t{0}, size_t{0}, size_t{0}, size_t{0}));
  const size_t start = header_len, end = header_len + document.size();
  // For the 8-byte fragment "<b>x</b>" the prefix and suffix are 34 bytes each, so the document
  // has 76: StartHTML 105, EndHTML 181, StartFragment 139, EndFragment 147. A whole document has
  // no markers added and counts as its own fragment.
  const size_t frag_start = whole ? start : start + prefix.size();
  const size_t frag_end = whole ? end : end - suffix.size();
  std::snprintf(header, sizeof header, layout, start, end, frag_start, frag_end);
  return std::string(header, header_len) + document;
}

std::string HtmlDocumentPart(const std::string& text) {
  const long start = HeaderNumber(text, "StartHTML:"), end = HeaderNumber(text, "EndHTML:");
  // The offsets come from another program, so they must be present, in order and within the text
  // before substr uses them.
  if (start < 0 || end < start || static_cast<size_t>(end) > text.size()) return text;
  return text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

std::vector<std::string> PathsOfUriList(const std::string& list) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t nl = list.find('\n', pos);
    // The last line may lack a newline; it then runs to the end of the list.
    if (nl == std::string::npos) nl = list.size();
    std::string line = list.substr(pos, nl - pos);
    pos = nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // Lines starting with # are comments in a uri-list.
    if (line.empty() || line[0] == '#') continue;
    // Decoded as a URI: "file:///x/a%20b.png" is "/x/a b.png"; other addresses are no files here.
    if (gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr)) {
      out.emplace_back(path);
      g_free(path);
    }
  }
  return out;
}

// GTK wants a GObject as the selection's owner and the host is not one, so a bare object stands
// for it and carries a pointer back for the static callbacks.
GtkClipboardHost::GtkClipboardHost() : owner_(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr))) {
  g_gtk_thread = std::this_thread::get_id();
  g_object_set_data(owner_, kHostKey, this);
}

GtkClipboardHost::~GtkClipboardHost() { g_object_unref(owner_); }

// Asked of the X server: another program's taking the selection may not have
// reached us as an event yet.
// GDK gives a foreign window's wrapper too when it has made one (a requestor's).
bool GtkClipboardHost::OwnedByUs() const {
  // The local checks come first and spare the question to the X server when the answer is already
  // no.
  if (!owned_ || gtk_clipboard_get_owner(Board()) != owner_) return false;
  GdkWindow* x_owner = gdk_selection_owner_get(GDK_SELECTION_CLIPBOARD);
  return x_owner && gdk_window_get_window_type(x_owner) != GDK_WINDOW_FOREIGN;
}

ClipboardContents GtkClipboardHost::Read() {
  if (std::this_thread::get_id() != g_gtk_thread) {
    Log(LogLevel::kError, "clipboard: read off the GTK thread; nothing is read");
    return {};
  }
  // Our own offer comes back as it was given to Offer, without a trip through X or a conversion.
  if (OwnedByUs()) return offered_;
  ClipboardContents out;
  const std::vector<std::string> targets = ReadTargets(kReadMs);
  // Asking only for offered targets avoids waiting up to kReadMs for each one the owner does not
  // have.
  const std::set<std::string> offered(targets.begin(), targets.end());
  std::string bytes;
  // Tried in this order, and the first that arrives as valid UTF-8 wins; an invalid one falls
  // through to the next.
  for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
    if (!offered.count(t) || !ReadTarget(t, kReadMs, &bytes)) continue;
    if (!g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) continue;
    out[kClipText].bytes = bytes;
    out[kClipUnicodeText].bytes = bytes;
    break;
  }
  if (offered.count("image/png") && ReadTarget("image/png", kReadMs, &bytes)) {
    ClipboardImage image;
    // The entry is created only after a successful decode, so a rejected picture leaves no empty
    // image behind.
    if (DecodePng(bytes, &image)) out[kClipImage].image = std::move(image);
  }
  if (offered.count("text/uri-list") && ReadTarget("text/uri-list", kReadMs, &bytes)) {
    std::vector<std::string> files = PathsOfUriList(bytes);
    if (!files.empty()) out[kClipFileList].files = std::move(files);
  }
  for (ClipboardFormat f : RegisteredFormats()) {
    // The private target carries the exact bytes and is preferred. Only "HTML Format" has a second
    // chance, through another program's text/html.
    const std::string target = FormatTarget(f);
    if (offered.count(target) && ReadTarget(target, kReadMs, &bytes)) {
      out[f].bytes = bytes;
    } else if (FormatName(f) == kHtmlFormat && offered.count("text/html") && ReadTarget("text/html", kReadMs, &bytes)) {
      out[f].bytes = WrapHtmlFormat(HtmlToUtf8(bytes));
    }
  }
  return out;
}

// Collects our targets first, then those to keep from the clipboard's present offer, and only then
// takes the selection, because after that the other program can no longer be asked.
void GtkClipboardHost::Offer(const ClipboardContents& contents, bool keep_others) {
  if (std::this_thread::get_id() != g_gtk_thread) {
    Log(LogLevel::kError, "clipboard: offer off the GTK thread; nothing is offered");
    return;
  }
  const ClipboardFormat html = RegisterFormat(kHtmlFormat);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  std::set<std::string> ours;
  std::vector<std::string> names;  // by info number
  auto add = [&](const std::string& target, guint info) {
    // The first adder of a target wins, so text offered in both text formats is listed once.
    if (!ours.insert(target).second) return;
    gtk_target_list_add(list, gdk_atom_intern(target.c_str(), FALSE), 0, info);
  };
  for (const auto& [format, item] : contents) {
    (void)item;
    if (format == kClipText || format == kClipUnicodeText) {
      // UTF-8 as it is (text/plain too: programs read it as UTF-8 today);
      // the old encodings through GTK's conversion.
      for (const char* t : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) add(t, kInfoRawText);
      for (const char* t : {"STRING", "TEXT", "COMPOUND_TEXT"}) add(t, kInfoText);
    } else if (format == kClipImage) {
      add("image/png", kInfoPng);
    } else if (format == kClipFileList) {
      add("text/uri-list", kInfoUris);
    } else if (!FormatName(format).empty()) {
      names.push_back(FormatTarget(format));
      // The info number is the name's index in names, which becomes targets_; Provide relies on
      // the two staying in step.
      add(names.back(), static_cast<guint>(names.size() - 1));
      if (format == html) add("text/html", kInfoHtml);
    }
  }

  std::map<std::string, std::string> kept;
  if (keep_others) {
    if (OwnedByUs()) {
      // The selection is already ours, so the targets saved earlier are carried over without
      // asking X.
      kept = kept_;
    } else {
      // Another program's offer stays beside ours: each of its targets is read once now.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepMs);
      size_t total = 0;
      for (const std::string& t : ReadTargets(kReadMs)) {
        // What we offer ourselves replaces the other program's version, so it is not read.
        if (IsMetaTarget(t) || ours.count(t)) continue;
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        std::string bytes;
        // All reads share one deadline, which also covers the target list above: each waits at
        // most for what is left, and once that is used up the remaining targets are skipped.
        if (left <= 0 || !ReadTarget(t, left, &bytes)) continue;
        // An oversized target is skipped, but smaller ones after it may still fit: with 10 MiB
        // kept, 8 more are refused and a later 5 are accepted.
        if (total + bytes.size() > kKeepBytes) {
          Log(LogLevel::kWarning, "clipboard: \"" + t + "\" of another program is not kept (over 16 MiB in all)");
          continue;
        }
        total += bytes.size();
        kept[t] = std::move(bytes);
      }
    }
  }
  for (const auto& [target, bytes] : kept) {
    (void)bytes;
    if (ours.count(target)) continue;
    names.push_back(target);
    add(target, static_cast<guint>(names.size() - 1));
  }
  if (ours.empty()) add(kEmptyTarget, kInfoText);  // emptied: we own the clipboard with nothing in it

  gint n = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
  gtk_target_list_unref(list);
  // Set again only if the selection is taken, so after a failure Read asks X instead of returning
  // an old offer.
  owned_ = false;
  if (gtk_clipboard_set_with_owner(Board(), table, static_cast<guint>(n), Get, Cleared, owner_)) {
    owned_ = true;
    // These are replaced only on success and together, since Provide answers requests by looking
    // up the table's info numbers in them.
    offered_ = contents;
    kept_ = std::move(kept);
    targets_ = std::move(names);
    // Null with zero means that all targets may be handed to a clipboard manager when GTK stores
    // the clipboard.
    gtk_clipboard_set_can_store(Board(), nullptr, 0);
  } else {
    Log(LogLevel::kError, "clipboard: the selection could not be taken");
  }
  gtk_target_table_free(table, n);
}

// GTK hands the owner object to these; the host hangs on it.
void GtkClipboardHost::Get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  static_cast<GtkClipboardHost*>(g_object_get_data(G_OBJECT(owner), kHostKey))->Provide(data, info);
}

void GtkClipboardHost::Cleared(GtkClipboard*, gpointer owner) {
  // Only the flag changes. The old contents stay in memory, but OwnedByUs is false from now on, so
  // Read no longer returns them.
  static_cast<GtkClipboardHost*>(g_object_get_data(G_OBJECT(owner), kHostKey))->owned_ = false;
}

// Turns one requested target into bytes. When the matching item is absent nothing is set, and the
// requestor is told there is no data.
void GtkClipboardHost::Provide(GtkSelectionData* data, guint info) {
  auto set = [data](const std::string& bytes) {
    // The answer carries the requested target as its type, and 8 says the data is a string of
    // bytes, so no byte order applies.
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
  };
  auto item = [this](ClipboardFormat f) -> const ClipboardItem* {
    auto it = offered_.find(f);
    return it == offered_.end() ? nullptr : &it->second;
  };
  if (info == kInfoText || info == kInfoRawText) {
    // The Unicode item is preferred and the plain one is used only without it; both are handed on
    // as UTF-8.
    const ClipboardItem* t = item(kClipUnicodeText);
    if (!t) t = item(kClipText);
    // The raw targets get the bytes unchanged; for the older ones GTK converts the UTF-8 to the
    // encoding that was asked for.
    if (t && info == kInfoRawText) set(t->bytes);
    else if (t) gtk_selection_data_set_text(data, t->bytes.data(), static_cast<gint>(t->bytes.size()));
  } else if (info == kInfoPng) {
    if (const ClipboardItem* i = item(kClipImage)) set(EncodePng(i->image));
  } else if (info == kInfoUris) {
    std::string list;
    if (const ClipboardItem* i = item(kClipFileList))
      for (const std::string& path : i->files)
        if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
          list += std::string(uri) + "\r\n";
          g_free(uri);
        }
    set(list);
  } else if (info == kInfoHtml) {
    // Other programs expect plain HTML under text/html, so the offset header is cut off.
    if (const ClipboardItem* i = item(RegisterFormat(kHtmlFormat))) set(HtmlDocumentPart(i->bytes));
  } else if (info < targets_.size()) {
    // targets_ holds only names, so the item is found again by comparing target names.
    const std::string& target = targets_[info];
    auto kept = kept_.find(target);
    if (kept != kept_.end()) {
      set(kept->second);
      return;
    }
    for (const auto& [format, it] : offered_)
      if (FormatTarget(format) == target) set(it.bytes);
  }
}

}  // namespace platform::ui::gtk
