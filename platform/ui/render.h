#pragma once
// The paint interface a backend implements to draw a control tree. Controls
// paint themselves through it (background colour and image, border, text);
// containers paint their shown children inside their own rectangle. Text is
// always plain, and a password edit gives one '*' per character, never its
// text. The headless backend paints nothing; tests record the calls.
#include <string>
#include <string_view>

#include "platform/ui/attributes.h"
#include "platform/ui/text_measure.h"

namespace platform::ui {

class PaintManager;

class Painter {
 public:
  virtual ~Painter() = default;
  virtual void FillRect(const Rect& r, uint32_t argb) = 0;
  virtual void DrawBorder(const Rect& r, uint32_t argb, int size, Size round) = 0;
  // The image's file is relative to the manager's resource path.
  virtual void DrawImage(const Rect& dest, const ImageSpec& image) = 0;
  virtual void DrawText(const Rect& r, const FontSpec& font, std::string_view utf8, uint32_t argb, uint32_t align,
                        bool end_ellipsis) = 0;
  // Drawing outside the clip is cut; clips nest.
  virtual void PushClip(const Rect& r) = 0;
  virtual void PopClip() = 0;
};

// The part of `r` inside `clip`; empty (zero width or height) when they do not meet.
Rect Intersect(const Rect& r, const Rect& clip);
bool IsEmpty(const Rect& r);

// Relayouts when asked, then paints the manager's tree where it meets `dirty`.
void PaintTree(PaintManager& manager, Painter& painter, const Rect& dirty);

}  // namespace platform::ui
