/*
 * Lets text and pictures be written together in an input box and moves them to and from the
 * clipboard. InsertImage may show a reduced copy of a picture, and shown_to_full_ remembers which
 * file each shown one stands for. GetContent uses that map to give back the full files with their
 * positions in the text, ContentToParts cuts the result into message parts, and Copy turns those
 * into HTML and plain text. Paste works the other way, trying one clipboard format after another.
 * The key hook set in the constructor leads to Copy, Paste or a click of the send button.
 */
#include "view/im_rich_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>

#include "common/image_file.h"
#include "common/ov_utils.h"
#include "facade/ov_api.h"
#include "platform/codepage/utf8.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/messages.h"
#include "platform/ui/paint_manager.h"
#include "platform/ui/ui_log.h"
#include "view/html_formater.h"

namespace orv::winclient::ui::view {
namespace pui = platform::ui;

namespace {

constexpr const char* kHtmlFormat = "HTML Format";

std::string Narrow(const std::wstring& path) { return platform::WideToUtf8(path); }

void LogLine(pui::LogLevel level, const std::string& text) { pui::Log(level, "CIMRichEditUI: " + text); }

// Folder text with one trailing "/".
std::wstring WithSlash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'/') folder += L'/';
  return folder;
}

// The product is formed in double, so it can't overflow an int, and a half rounds away from zero:
// Scale(333, 100, 200) is 166.5 and gives 167.
int Scale(int value, int to, int from) {
  return static_cast<int>(std::lround(static_cast<double>(value) * to / from));
}

}  // namespace

void CIMRichEditOle::DoInit() {
  RichEdit::DoInit();
  ole_ready_ = true;
}

CIMRichEditUI::CIMRichEditUI() {
  SetKeyHook([this](const pui::UIEvent& e) { return OnKey(e); });
  SetTextChangedCallback([this] { Changed(); });
  SetRightButtonUpCallback([this](int x, int y) {
    if (manager_) manager_->SendNotify(this, "rbtn_richedit", 0, static_cast<intptr_t>(pui::MakeLParam(x, y)));
  });
}

void* CIMRichEditUI::GetInterface(std::string_view name) {
  if (name == "IMRichEdit") return this;
  return CIMRichEditOle::GetInterface(name);
}

void CIMRichEditUI::Changed() {
  if (manager_) manager_->SendNotify(this, "imedit_textchange");
}

// A folder that was set wins; otherwise a temporary folder "/tmp/x" gives "/tmp/x/input/". The
// result is empty when neither is known, which PrivateFolder treats as a failure.
std::wstring CIMRichEditUI::InputFolder() const {
  if (!input_folder_.empty()) return WithSlash(input_folder_);
  const std::wstring temp = COvAPI::GetInstance().GetPath(COvAPI::PATH_TEMP);
  return temp.empty() ? std::wstring() : WithSlash(temp) + L"input/";
}

std::wstring CIMRichEditUI::PrivateFolder() const {
  const std::wstring folder = InputFolder();
  if (folder.empty()) {
    LogLine(pui::LogLevel::kError, "no folder for pictures (no temporary folder set)");
    return L"";
  }
  const std::string path = Narrow(folder);
  // The closing slash is cut off first, so that the parent is taken from a path ending in the
  // folder's own name.
  const std::wstring parent = COvUtils::GetParentPath(folder.substr(0, folder.size() - 1));
  if (!parent.empty()) COvUtils::CreateFolder(parent);
  // mkdir makes just this last folder, with access for the user alone. EEXIST is no failure, since
  // the folder may stand from an earlier picture; the checks below then judge what is there.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    LogLine(pui::LogLevel::kError, "cannot make " + path);
    return L"";
  }
  struct stat st {};
  // The folder must belong to this user and give group and others no rights at all. A mode of 0755
  // is refused, because 0755 & 077 leaves 055; the mode is not corrected here.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0) {
    LogLine(pui::LogLevel::kError, path + " is not a private folder of ours; no picture is written there");
    return L"";
  }
  return folder;
}

std::wstring CIMRichEditUI::ThumbnailPath(const std::wstring& folder, const std::wstring& path) const {
  std::wstring id;
  // Without an id from the file itself a fresh one is made, so a name is found in either case.
  if (!COvUtils::GetFileUuid(path, id)) id = COvUtils::CreateUuid(L"", true);
  const std::wstring ext = COvUtils::GetFileExtension(path);
  std::wstring target = folder + id + ext;
  struct stat st {};
  // A free name, or a regular file of this user, is used as it is. lstat looks at a link itself
  // and not at its target, so a link under this name counts as taken, like a folder or another
  // user's file.
  if (::lstat(Narrow(target).c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())) {
    LogLine(pui::LogLevel::kWarning, Narrow(target) + " is taken by something else; a new file is written");
    target = folder + id + L"-" + COvUtils::CreateUuid(L"", true) + ext;
  }
  return target;
}

pui::Size CIMRichEditUI::ShownSize(int w, int h) {
  if (w <= kShownMax && h <= kShownMax) return {w, h};
  // The floor of 1 keeps a very flat picture visible: a height of 1 at more than twice the allowed
  // width would round to 0.
  if (w > kShownMax) return {kShownMax, std::max(1, Scale(h, kShownMax, w))};
  return {std::max(1, Scale(w, kShownMax, h)), kShownMax};
}

// Whatever can fail while the picture is loaded, reduced or opened comes before InsertObject, so a
// false result leaves the text and the map as they were.
bool CIMRichEditUI::InsertImage(const std::wstring& path) {
  CImageFile image;
  if (!image.Load(path)) return false;
  const int w = static_cast<int>(image.width()), h = static_cast<int>(image.height());
  const pui::Size shown = ShownSize(w, h);
  const bool reduced = shown.cx != w || shown.cy != h;
  std::wstring shown_file = path;
  // Only a reduced picture that is not a GIF needs a file of its own, so the others work without
  // the private folder.
  if (reduced && !image.is_gif()) {
    const std::wstring folder = PrivateFolder();
    if (folder.empty()) return false;
    shown_file = ThumbnailPath(folder, path);
    if (!image.SaveThumbnail(kShownMax, shown_file, true, false)) {
      LogLine(pui::LogLevel::kError, "InsertImage cannot write the thumbnail " + Narrow(shown_file));
      return false;
    }
  }
  // A GIF is shown at its own size; any other picture at its display size,
  // kept inside the box's height and half its width (the aspect kept).
  pui::Size display = image.is_gif() ? pui::Size{w, h} : shown;
  const pui::Rect box = GetPos();
  const int max_w = (box.right - box.left) / 2, max_h = box.bottom - box.top;
  if (!image.is_gif() && max_w > 0 && max_h > 0 && (display.cx > max_w || display.cy > max_h)) {
    // The smaller factor makes both sides fit. A display size of 200 by 100 in a box of 300 by 80
    // has limits 150 and 80 and factors 0.75 and 0.8, so it becomes 150 by 75. A box without a
    // size yet sets no limit.
    const double f = std::min(static_cast<double>(max_w) / display.cx, static_cast<double>(max_h) / display.cy);
    display = {std::max(1, static_cast<int>(display.cx * f)), std::max(1, static_cast<int>(display.cy * f))};
  }
  auto picture = std::make_shared<pui::EmbeddedPicture>(Narrow(shown_file), display, image.is_gif());
  if (!picture->Load()) {
    LogLine(pui::LogLevel::kError, "InsertImage cannot show " + Narrow(shown_file));
    return false;
  }
  if (!InsertObject(picture)) return false;  // at the limit
  // Pictures shown from their own file are recorded too, because GetContent leaves out those it
  // can't find here. The key is the shown file, so a later insertion with the same shown file
  // replaces the path.
  shown_to_full_[shown_file] = path;
  return true;
}

bool CIMRichEditUI::GetContent(RichEditContent& content, bool selection_only, const std::wstring* replacement) const {
  const std::wstring& text = GetWText();
  // On failure `content` keeps its old value; it is assigned only at the end.
  if (text.empty() || !HasOle()) return false;
  const int from = selection_only ? SelStart() : 0;
  const int to = selection_only ? SelEnd() : static_cast<int>(text.size());
  RichEditContent out;
  // The text is built piece by piece, so a replacement of another length
  // still leaves every picture's position on its placeholder.
  int done = from;
  auto append = [&](int end) {
    for (int i = done; i < end; ++i) {
      if (text[static_cast<size_t>(i)] == L'\r' && replacement) out.text += *replacement;
      else out.text += text[static_cast<size_t>(i)];
    }
    done = end;
  };
  // The pictures must come in rising order of position, because append continues from where the
  // last piece stopped.
  for (const auto& object : GetObjects()) {
    if (object.position < from || object.position >= to || !object.picture) continue;
    std::wstring path = platform::Utf8ToWide(object.picture->Path());
    if (path.empty()) continue;
    auto full = shown_to_full_.find(path);
    // A picture without an entry is not reported, but its placeholder stays in the text, where
    // ContentToParts later drops it.
    path = full == shown_to_full_.end() ? std::wstring() : full->second;
    if (path.empty()) continue;
    if (path[0] != L'/') {
      char cwd[4096];
      if (!::getcwd(cwd, sizeof cwd)) continue;
      path = WithSlash(platform::Utf8ToWide(cwd)) + path;
    }
    if (!COvUtils::CanonicalizePath(path)) continue;
    append(object.position);
    // The position is counted in the new text: for "a\r" followed by a picture, a replacement of
    // two characters moves the picture from 2 to 3.
    out.objects.push_back({static_cast<int>(out.text.size()), path});
  }
  append(to);
  content = std::move(out);
  return true;
}

// The text "ab", a placeholder and "cd" with an object at 2 gives the parts "ab", the image and
// "cd". Content without objects gives exactly one text part, even an empty one, while empty pieces
// between pictures are left out.
void CIMRichEditUI::ContentToParts(const RichEditContent& content, std::vector<CSessionMessagePart>& parts) {
  auto text_part = [&parts](const std::wstring& text, bool even_empty) {
    std::wstring clean;
    clean.reserve(text.size());
    for (wchar_t c : text)
      if (c != pui::kObjectChar) clean += c;
    if (clean.empty() && !even_empty) return;
    CSessionMessagePart part;
    part.kind = MESSAGE_PART_TEXT;
    part.text = std::move(clean);
    parts.push_back(std::move(part));
  };
  if (content.objects.empty()) {
    text_part(content.text, true);
    return;
  }
  size_t at = 0;
  for (const RichEditObject& o : content.objects) {
    // Clamped to 0 and the text's length, so that substr can't throw on a position outside the
    // text.
    const size_t pos = std::min(static_cast<size_t>(std::max(o.position, 0)), content.text.size());
    if (pos > at) text_part(content.text.substr(at, pos - at), false);
    CSessionMessagePart part;
    part.kind = MESSAGE_PART_IMAGE;
    part.text = o.path;
    parts.push_back(std::move(part));
    // Steps over the placeholder. Taking the larger value keeps `at` from moving back when
    // positions repeat, so no text is given out twice.
    at = std::max(at, pos + 1);
  }
  if (at < content.text.size()) text_part(content.text.substr(at), false);
}

bool CIMRichEditUI::Copy() {
  // A false result makes OnKey leave Ctrl+C to the rich edit itself.
  if (SelStart() == SelEnd()) return false;
  RichEditContent content;
  if (!GetContent(content, true)) return false;
  std::vector<CSessionMessagePart> parts;
  ContentToParts(content, parts);
  std::vector<ContentItem> items;
  std::wstring joined;
  for (const auto& p : parts) {
    const int kind = p.kind == MESSAGE_PART_IMAGE ? ContentItem::kImage : ContentItem::kText;
    items.push_back({kind, p.text});
    if (kind == ContentItem::kText) joined += p.text;
  }
  CHtmlFormater formater;
  formater.SetItems(items);
  std::wstring html;
  formater.Format(html);
  std::string bytes = platform::WideToUtf8(html);
  // The HTML goes out with a closing null byte, which Paste strips again before parsing.
  bytes.push_back('\0');
  const pui::ClipboardFormat format = pui::RegisterFormat(kHtmlFormat);
  if (format == 0) {
    LogLine(pui::LogLevel::kError, "RegisterClipboardFormat Error=0");
    return false;
  }
  auto clip = pui::OpenClipboard();
  if (!clip) return false;
  clip->Empty();
  clip->SetBytes(format, std::move(bytes));
  // Pictures travel only in the HTML, so a selection of pictures alone offers no plain text.
  if (!joined.empty()) clip->SetText(joined);
  clip->Close();
  return true;
}

bool CIMRichEditUI::PastePicture(const std::vector<uint8_t>& rgba, unsigned width, unsigned height) {
  std::vector<uint8_t> bgra(rgba);
  // Swaps red and blue and leaves green and alpha, so the bytes 1 2 3 4 become 3 2 1 4. The bound
  // skips an incomplete last pixel.
  for (size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  CImageFile image;
  if (!image.LoadFromBitmap(bgra.data(), width, height, static_cast<size_t>(width) * 4)) return false;
  const std::wstring folder = PrivateFolder();
  if (folder.empty()) return false;
  // InsertImage works from a file, so the bitmap is saved first. That file is then the full
  // picture that GetContent reports, even if a smaller copy is shown.
  const std::wstring target = folder + COvUtils::CreateUuid(L"", true) + L".jpg";
  if (!image.SaveThumbnail(0, target, false, true)) {
    LogLine(pui::LogLevel::kError, "cannot save the pasted picture as " + Narrow(target));
    return false;
  }
  pasted_bitmap_path_ = target;
  return InsertImage(target);
}

bool CIMRichEditUI::Paste() {
  if (IsReadOnly()) return false;
  // What the clipboard offers is read at once; the transaction is closed
  // before anything is inserted or anyone is told.
  std::optional<std::string> html;
  std::optional<pui::ClipboardImage> picture;
  std::optional<std::vector<std::string>> files;
  std::optional<std::wstring> text;
  {
    auto clip = pui::OpenClipboard();
    if (!clip) return false;
    html = clip->GetBytes(pui::RegisterFormat(kHtmlFormat));
    picture = clip->GetImage();
    files = clip->GetFileList();
    text = clip->GetText();
  }
  ReplaceSel(L"");
  bool done = false;
  if (html) {
    std::string bytes = *html;
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    CHtmlFormater formater;
    std::vector<ContentItem> items;
    // HTML that does not parse leaves `items` empty, so `done` stays false and the next format
    // gets its turn.
    if (formater.ParseUtf8(bytes)) formater.GetItems(items);
    bool inserted_text = false;
    int images = 0, missing = 0;
    for (const ContentItem& item : items) {
      if (item.kind == ContentItem::kText) {
        if (!item.text.empty() && ReplaceSel(item.text)) inserted_text = true;
      } else {
        ++images;
        if (COvUtils::IsFileExist(item.text, false)) InsertImage(item.text);
        else ++missing;
      }
    }
    // Text alone counts once some of it went in. A single image whose file is gone does not count,
    // so that the clipboard's bitmap can take its place; with two images, one missing is accepted.
    done = (inserted_text && images == 0) || (images > 0 && !(images == 1 && missing == 1));
  }
  if (!done && picture && !picture->rgba.empty()) done = PastePicture(picture->rgba, picture->width, picture->height);
  if (!done && files && !files->empty()) {
    // The pointer leads to a local of Paste, so a handler must copy the paths if it needs them
    // after the paste.
    if (manager_) manager_->SendNotify(this, "paste_hdrop", 0, reinterpret_cast<intptr_t>(&*files));
    done = true;
  }
  if (!done && text) {
    ReplaceSel(*text);
    done = true;
  }
  return done;
}

// True means that the key is used up and the rich edit must not handle it; false leaves it the
// standard handling.
bool CIMRichEditUI::OnKey(const pui::UIEvent& e) {
  if (e.type != pui::EventType::kKeyDown) return false;
  const bool ctrl = (e.modifiers & pui::kModControl) != 0;
  if (ctrl && e.key == 'C') return Copy();
  if (ctrl && e.key == 'V') {
    if (!Paste()) return false;
    Changed();
    return true;
  }
  if (e.key != pui::VK_RETURN) return false;
  // In mode 1 Enter sends and Ctrl+Enter breaks the line; in other modes it is the reverse.
  const bool send = send_mode_ == 1 ? !ctrl : ctrl;
  if (!send) return false;  // the rich edit breaks the line ("\r")
  if (manager_) {
    // Sending goes through the button's click, so the key and the mouse take the same path. Enter
    // is used up even when no such button is found.
    if (pui::Control* button = manager_->FindControl("btn_sendmsg")) manager_->SendNotify(button, "click");
  }
  return true;
}

}  // namespace orv::winclient::ui::view
