#pragma once
// The X clipboard (the CLIPBOARD selection) for the clipboard service.
//   text          <-> UTF8_STRING, text/plain;charset=utf-8 (and GTK's other text targets)
//   image         <-> image/png (a picture read is checked against the image limits before it is decoded)
//   file list     <-> text/uri-list (file addresses only, decoded as URIs)
//   registered    <-> FormatTarget's private target, byte-exact; "HTML Format"
//                     also as text/html (its document part), and read from
//                     another program's text/html with a header of our own
// Setting without emptying keeps what the clipboard offers now: another
// program's targets are read (at most kKeepBytes in all, within kKeepMs) and
// offered again beside ours. Reads wait at most kReadMs each, serving the UI
// thread meanwhile. GTK thread only.
#include <gtk/gtk.h>

#include <map>
#include <string>

#include "platform/ui/clipboard.h"

namespace platform::ui::gtk {

constexpr size_t kKeepBytes = 16u << 20;
constexpr int kKeepMs = 2000;
constexpr int kReadMs = 2000;

class GtkClipboardHost : public ClipboardHost {
 public:
  GtkClipboardHost();
  ~GtkClipboardHost() override;
  ClipboardContents Read() override;
  void Offer(const ClipboardContents& contents, bool keep_others) override;

 private:
  static void Get(GtkClipboard*, GtkSelectionData* data, guint info, gpointer self);
  static void Cleared(GtkClipboard*, gpointer self);
  bool OwnedByUs() const;
  void Provide(GtkSelectionData* data, guint info);

  GObject* owner_;                 // our side of the selection
  bool owned_ = false;
  ClipboardContents offered_;      // what we offer now
  std::map<std::string, std::string> kept_;  // other programs' targets offered again
  std::vector<std::string> targets_;        // by info number
};

// "HTML Format" text of an HTML document of another program: the header
// with byte offsets of the document and of its fragment.
std::string WrapHtmlFormat(const std::string& html);
// The document part (StartHTML..EndHTML) of "HTML Format" text; the whole
// text when its header is missing or its offsets are not consistent.
std::string HtmlDocumentPart(const std::string& html_format);
// The local paths of a text/uri-list ("file:" addresses decoded; others and
// comments skipped).
std::vector<std::string> PathsOfUriList(const std::string& uri_list);

}  // namespace platform::ui::gtk
