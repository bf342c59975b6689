#pragma once
// Text through pango: the font table's fonts as Pango font descriptions
// (sizes in pixels; faces fall back through fontconfig, so CJK text finds
// Noto CJK and emoji Noto Color Emoji), and the measurer layouts use.
#include <pango/pango.h>

#include <mutex>
#include <string_view>

#include "platform/ui/text_measure.h"

namespace platform::ui::gtk {

// A new description for `font` (the caller frees it).
PangoFontDescription* NewFontDescription(const FontSpec& font);

// Sets the layout's plain text (never markup); malformed UTF-8 is repaired.
void SetLayoutText(PangoLayout* layout, std::string_view utf8);

class PangoMeasurer : public TextMeasurer {
 public:
  PangoMeasurer();
  ~PangoMeasurer() override;
  PangoMeasurer(const PangoMeasurer&) = delete;
  PangoMeasurer& operator=(const PangoMeasurer&) = delete;
  // The logical extent of one line of `utf8` in `font`. Any thread.
  Size Measure(const FontSpec& font, std::string_view utf8) const override;

 private:
  mutable std::mutex mu_;
  PangoContext* context_;  // guarded by mu_
};

}  // namespace platform::ui::gtk
