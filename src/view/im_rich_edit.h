// CIMRichEditUI: the box in which the user composes a chat message, text
// mixed with pictures and emotions, on the toolkit's rich edit (every
// picture is one U+FFFC of its text). It sizes and embeds pictures, hands
// its content over as text and picture parts in order, copies and pastes
// that mixed content through "HTML Format" with the plain fallbacks, and
// sends or breaks the line on Enter by its send mode. InsertText, IsEmpty
// and the limit are the rich edit's own. It sends "imedit_textchange" for
// the user's edits and "rbtn_richedit" when the right button is released
// over it.
//
// Pictures that are shown reduced come from a thumbnail in the box's
// private folder (0700, the user's own); so do pasted pictures. Nothing is
// written to a folder other users share.
//
// For the UI thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "facade/session_message.h"
#include "platform/ui/rich_edit.h"

namespace orv::winclient::ui::view {

// The rich edit's object access ("IMRichEdit" is built on it): the control
// itself holds its pictures, so the interface exists once the control has
// joined a window's tree.
class CIMRichEditOle : public platform::ui::RichEdit {
 public:
  void DoInit() override;
  bool HasOle() const { return ole_ready_; }

 private:
  bool ole_ready_ = false;
};

// One embedded picture of the content: its placeholder's position in the
// text and the full path of the file to send.
struct RichEditObject {
  int position = 0;
  std::wstring path;
};

struct RichEditContent {
  std::wstring text;  // one U+FFFC for each picture still in it
  std::vector<RichEditObject> objects;
};

class CIMRichEditUI : public CIMRichEditOle {
 public:
  // The largest side a picture is shown at without being reduced.
  static constexpr int kShownMax = 150;

  CIMRichEditUI();

  std::string GetClass() const override { return "IMRichEdit"; }
  void* GetInterface(std::string_view name) override;

  // The folder of thumbnails and pasted pictures (made 0700 when missing).
  // Unset, it is "<COvAPI temporary folder>/input".
  void SetInputFolder(const std::wstring& folder) { input_folder_ = folder; }
  std::wstring InputFolder() const;

  // 1: Enter sends and Ctrl+Enter breaks the line; 0 (the start): the reverse.
  int GetSendMode() const { return send_mode_; }
  void SetSendMode(int mode) { send_mode_ = mode; }

  // The display size of a picture of w x h: under 151 on both sides it stays;
  // else 150 wide when w is 151 or more, else 150 high, keeping the aspect.
  static platform::ui::Size ShownSize(int w, int h);

  // Loads the picture, sizes it, and embeds it at the selection: a reduced
  // picture that is no GIF from its thumbnail, any other from its own file.
  // False when it does not load or cannot be embedded (at the limit).
  bool InsertImage(const std::wstring& path);
  // Tells every embedded picture to stop (before the box is cleared or freed).
  void StopImages() { StopObjects(); }

  // The text (every "\r" replaced by `replacement` when it is given) and the
  // pictures in order, each with the file to send. A picture whose file is
  // not known or has no full path is left out. `selection_only`: the
  // selection's part, positions counted from its start. False for an empty box.
  bool GetContent(RichEditContent& content, bool selection_only, const std::wstring* replacement = nullptr) const;
  // Text parts (kind 1) between the pictures (kind 2, text the path), in
  // order; placeholders never reach a part. No picture: one text part, even
  // an empty one.
  static void ContentToParts(const RichEditContent& content, std::vector<CSessionMessagePart>& parts);

  // The selection as "HTML Format" and as Unicode text. False (not handled:
  // the rich edit's own copy runs) for an empty selection or a busy clipboard.
  bool Copy();
  // Replaces the selection by the clipboard's content, by the first format
  // present of: HTML (texts and existing pictures), picture, file list (sent
  // as "paste_hdrop"), text. False when the clipboard is busy or gave nothing.
  bool Paste();

  // The file each shown picture stands for (thumbnail or own file -> full picture).
  const std::map<std::wstring, std::wstring>& ShownToFull() const { return shown_to_full_; }
  const std::wstring& PastedBitmapPath() const { return pasted_bitmap_path_; }

 private:
  bool OnKey(const platform::ui::UIEvent& event);
  // The private folder, made when missing; empty when it is not ours alone.
  std::wstring PrivateFolder() const;
  // Where the thumbnail of `path` goes: "<folder><file id><extension>", or a
  // new name when that one is taken by anything but a regular file of ours.
  std::wstring ThumbnailPath(const std::wstring& folder, const std::wstring& path) const;
  bool PastePicture(const std::vector<uint8_t>& rgba, unsigned width, unsigned height);
  void Changed();

  std::map<std::wstring, std::wstring> shown_to_full_;
  std::wstring pasted_bitmap_path_;
  std::wstring input_folder_;
  int send_mode_ = 0;
};

}  // namespace orv::winclient::ui::view
