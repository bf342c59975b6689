// Feeds arbitrary layouts to the builder and arbitrary values to the
// attribute parsers: nothing may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/attributes.h"
#include "platform/ui/builder.h"
#include "platform/ui/ui_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace platform::ui;
  static bool quiet = (SetLogSink([](LogLevel, const std::string&) {}), true);
  (void)quiet;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Rect r;
  Size s;
  uint32_t c;
  bool b;
  ImageSpec img;
  ParseRect(text, &r);
  ParseSize(text, &s);
  ParseColor(text, &c);
  ParseBool(text, &b);
  ParseImage(text, &img);
  PaintManager pm;
  Builder builder("/nonexistent-skin");
  WindowAttributes wa;
  if (Control* root = builder.CreateFromText(text, "fuzz.xml", &pm, nullptr, &wa)) {
    pm.AttachRoot(root);
    pm.SetClientSize(Size{640, 480});
    pm.UpdateLayoutIfNeeded();
    pm.FindControlAt(10, 10);
  }
  return 0;
}
