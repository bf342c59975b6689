#pragma once
// Builds a control tree from a layout file read with Mini-XML. Element names
// are class names in any letter case ("VerticalLayout", "button", ...); an
// unknown one goes to the factory, else its subtree is skipped with one log
// line. The root element `Window` carries the window's attributes; its
// `Font` and `Default` (per class) children fill the paint manager's font
// table and the class defaults.
//
// Layouts load only from inside the skin folder, at most 2 MiB and 64 levels
// deep; a malformed file builds nothing and logs its file and line.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/control.h"
#include "platform/ui/paint_manager.h"

namespace platform::ui {

// The `Window` element's attributes, for the window that hosts the tree.
struct WindowAttributes {
  Size size, min_size, max_size;
  Rect caption, size_box;
  Size round_corner;
};

constexpr size_t kMaxLayoutBytes = 2 * 1024 * 1024;
constexpr int kMaxLayoutDepth = 64;

class Builder {
 public:
  using Factory = std::function<Control*(const std::string& class_name)>;

  explicit Builder(std::string skin_folder) : skin_folder_(std::move(skin_folder)) {}

  // Reads `file` (relative to the skin folder) and builds its tree into the
  // manager (null: no font table, no defaults). Null on any refusal.
  Control* Create(const std::string& file, PaintManager* manager, const Factory& factory = nullptr,
                  WindowAttributes* window = nullptr);
  // The same from a text in memory; `label` names it in log lines.
  Control* CreateFromText(std::string_view xml, const std::string& label, PaintManager* manager,
                          const Factory& factory = nullptr, WindowAttributes* window = nullptr);

  // A sub-layout: builds every top-level control of `file` into `parent`
  // (attached to its manager or not); false, with nothing added, on any refusal.
  bool CreateInto(const std::string& file, Container* parent, const Factory& factory = nullptr);

  // A standard class by name in any letter case; null when unknown.
  static Control* CreateStandard(const std::string& class_name);

 private:
  bool ReadLayout(const std::string& file, std::string* text);
  std::string skin_folder_;
};

}  // namespace platform::ui
