#pragma once
// Text measuring, the one thing layouts need of a backend's fonts. The
// headless rule is fixed so that every width in a test is exact: a character
// below U+1100 is narrow, (size + 1) / 2 pixels wide; any other is wide, size
// pixels; a line is size + 4 pixels high. Fonts come from the paint manager's
// table by index.
#include <string>
#include <string_view>

#include "platform/ui/attributes.h"

namespace platform::ui {

struct FontSpec {
  std::string name = "default";
  int size = 12;
  bool bold = false, italic = false, underline = false;
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual Size Measure(const FontSpec& font, std::string_view utf8) const = 0;
};

class HeadlessMeasurer : public TextMeasurer {
 public:
  Size Measure(const FontSpec& font, std::string_view utf8) const override;
};

// The measurer layouts use: the headless rule until a backend installs its own.
const TextMeasurer& CurrentMeasurer();
void InstallMeasurer(const TextMeasurer* measurer);  // null: the headless rule

}  // namespace platform::ui
