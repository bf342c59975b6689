#pragma once
// The clipboard, used as a transaction: open (fails while another
// transaction of the process is open), empty, set, get, close. Setting a
// format without emptying keeps what is already offered beside it; what a
// transaction set is offered when it closes.
//
// Formats: the standard ones below and formats registered by name (one id
// per name in the process, from 0xC000 on). Text and Unicode text are the
// same UTF-8 here; setting one offers both. An image is a decoded RGBA
// picture; a file list holds whole paths.
//
// For the UI thread; the store behind it is guarded, so a transaction on
// another thread is safe too.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

using ClipboardFormat = uint32_t;
constexpr ClipboardFormat kClipText = 1;
constexpr ClipboardFormat kClipImage = 8;
constexpr ClipboardFormat kClipUnicodeText = 13;
constexpr ClipboardFormat kClipFileList = 15;

// The id of a named format; 0 for an empty name.
ClipboardFormat RegisterFormat(const std::string& name);
// The name of a registered format ("" for others).
std::string FormatName(ClipboardFormat format);
// The X selection target a format travels under: "UTF8_STRING" for text,
// "image/png", "text/uri-list", and for registered names
// "application/x-orv-" with the name in lower case, spaces as '-'
// ("HTML Format" -> "application/x-orv-html-format").
std::string FormatTarget(ClipboardFormat format);

struct ClipboardImage {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top first
};

// One format's data: bytes for registered formats and text (UTF-8), the
// image for kClipImage, the paths for kClipFileList.
struct ClipboardItem {
  std::string bytes;
  ClipboardImage image;
  std::vector<std::string> files;
};
using ClipboardContents = std::map<ClipboardFormat, ClipboardItem>;

class ClipboardTransaction {
 public:
  ~ClipboardTransaction();  // closes
  ClipboardTransaction(const ClipboardTransaction&) = delete;
  ClipboardTransaction& operator=(const ClipboardTransaction&) = delete;

  // Drops everything offered; what is set afterwards replaces it at close.
  void Empty();
  void SetText(const std::wstring& text);
  // A registered format's bytes, held byte-exact.
  bool SetBytes(ClipboardFormat format, std::string bytes);
  // False for an image without pixels or whose size does not match.
  bool SetImage(ClipboardImage image);
  // Paths are cleaned (see file_list.h).
  void SetFileList(const std::vector<std::string>& paths);

  bool IsFormatAvailable(ClipboardFormat format) const;
  bool AnyFormat() const;
  std::optional<std::wstring> GetText() const;
  std::optional<std::string> GetBytes(ClipboardFormat format) const;
  std::optional<ClipboardImage> GetImage() const;
  std::optional<std::vector<std::string>> GetFileList() const;

  // Offers what was set and ends the transaction (the destructor does it too).
  void Close();

 private:
  friend std::unique_ptr<ClipboardTransaction> OpenClipboard();
  ClipboardTransaction();
  const ClipboardContents& View() const;

  bool open_ = true;
  bool changed_ = false;
  bool emptied_ = false;  // Empty was called: nothing of before is kept
  ClipboardContents pending_;  // what is offered at close, once changed
};

// Null while another transaction is open.
std::unique_ptr<ClipboardTransaction> OpenClipboard();

// What a backend does: gives what the clipboard holds now and offers new
// contents. Called from the thread of the transaction. `keep_others`: the
// transaction did not empty the clipboard, so what else is offered now (by
// another program too, in forms we have no format for) stays offered beside it.
class ClipboardHost {
 public:
  virtual ~ClipboardHost() = default;
  virtual ClipboardContents Read() = 0;
  virtual void Offer(const ClipboardContents& contents, bool keep_others) = 0;
};
// Null: the headless host, an in-process store.
void InstallClipboardHost(ClipboardHost* host);

}  // namespace platform::ui
