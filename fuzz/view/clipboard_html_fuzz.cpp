// Clipboard HTML that any program may have written: parsing, the fragment and
// its items never read outside the text; a fragment this formatter writes
// always reads back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage/utf8.h"
#include "view/html_formater.h"

using orv::winclient::ui::view::CHtmlFormater;
using orv::winclient::ui::view::ContentItem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  CHtmlFormater reader;
  std::vector<ContentItem> items;
  if (reader.ParseUtf8(bytes)) {
    std::wstring fragment;
    if (reader.GetFragment(fragment) != reader.GetItems(items)) __builtin_trap();
  } else if (reader.GetItems(items) || !items.empty()) {
    __builtin_trap();
  }

  const std::wstring text = platform::Utf8ToWide(bytes);
  items = CHtmlFormater::ItemsFromFragment(text);
  if (items.empty() || items.back().kind != ContentItem::kText) __builtin_trap();

  CHtmlFormater writer;
  writer.SetFragment(text);
  std::wstring clipboard;
  writer.Format(clipboard);
  CHtmlFormater again;
  std::wstring fragment;
  if (!again.Parse(clipboard) || !again.GetFragment(fragment) ||
      fragment != L"<DIV>\r\n" + text + L"\r\n</DIV>")
    __builtin_trap();
  return 0;
}
