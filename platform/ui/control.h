#pragma once
// The control base of the skin toolkit. A control lives in one tree, owned by
// its parent container; the tree is attached to one paint manager, which finds
// controls by name and delivers their notifications. Every control has a
// process-unique id so that references outliving a call are (manager, id)
// and are dropped when the control is gone.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/attributes.h"
#include "platform/ui/cursor.h"

namespace platform::ui {

class PaintManager;
class Container;
class Painter;

// What a control is told: user input reaches it through the paint manager.
enum class EventType {
  kButtonDown, kButtonUp, kRightButtonDown, kDoubleClick, kMouseEnter, kMouseLeave,
  kMouseHover, kChar, kKeyDown, kSetFocus, kKillFocus, kTimer, kScrollWheel, kRightButtonUp
};

struct UIEvent {
  EventType type = EventType::kButtonDown;
  int x = 0, y = 0;
  uint32_t key = 0;         // the key, the character (UTF-32) or the timer id
  uint32_t modifiers = 0;
  int wheel = 0;
};

class Control {
 public:
  Control();
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  uint64_t Id() const { return id_; }
  virtual std::string GetClass() const { return "ControlUI"; }
  // The interface behind `name` ("Control", "Label", ...), or null.
  virtual void* GetInterface(std::string_view name);

  const std::string& GetName() const { return name_; }
  void SetName(std::string name);  // the manager's index follows
  const std::string& GetText() const { return text_; }
  virtual void SetText(std::string text);
  const std::string& GetToolTip() const { return tooltip_; }
  void SetToolTip(std::string t) { tooltip_ = std::move(t); }
  const std::string& GetUserData() const { return user_data_; }
  void SetUserData(std::string d);
  // A view marks a control secret: dumps and traces show "<masked>" for its
  // text and user data (a password edit is always masked).
  bool IsSecret() const { return secret_; }
  void SetSecret(bool secret) { secret_ = secret; }
  uintptr_t GetTag() const { return tag_; }
  void SetTag(uintptr_t t) { tag_ = t; }

  // Shown only when visible and intern-visible hold up the whole chain.
  bool IsVisible() const { return visible_ && intern_visible_; }
  bool IsOwnVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  virtual void SetInternVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool e);
  bool IsMouseEnabled() const { return mouse_enabled_; }
  void SetMouseEnabled(bool e) { mouse_enabled_ = e; }
  bool IsMouseChildEnabled() const { return mouse_child_enabled_; }
  void SetMouseChildEnabled(bool e) { mouse_child_enabled_ = e; }
  bool IsFocused() const { return focused_; }
  void SetFocused(bool f) { focused_ = f; }
  virtual bool IsFocusable() const { return false; }

  // Sizes: 0 means "take what the layout gives".
  int GetFixedWidth() const { return fixed_.cx; }
  int GetFixedHeight() const { return fixed_.cy; }
  void SetFixedWidth(int w);
  void SetFixedHeight(int h);
  Size GetMinSize() const { return min_; }
  Size GetMaxSize() const { return max_; }
  void SetMinWidth(int w) { min_.cx = w; NeedParentUpdate(); }
  void SetMinHeight(int h) { min_.cy = h; NeedParentUpdate(); }
  void SetMaxWidth(int w) { max_.cx = w; NeedParentUpdate(); }
  void SetMaxHeight(int h) { max_.cy = h; NeedParentUpdate(); }
  // The size the layout should give, before limits; a label measures its text.
  virtual Size EstimateSize(Size available);
  // Margin around the control inside its parent's layout.
  Rect GetPadding() const { return padding_; }
  void SetPadding(Rect r) { padding_ = r; NeedParentUpdate(); }
  bool IsFloat() const { return float_; }
  void SetFloat(bool f) { float_ = f; NeedParentUpdate(); }
  // A float control's place, relative to its parent's rectangle.
  Rect GetFloatPos() const { return float_pos_; }
  void SetFloatPos(Rect r) { float_pos_ = r; NeedParentUpdate(); }

  uint32_t GetBkColor() const { return bk_color_; }
  void SetBkColor(uint32_t c) { bk_color_ = c; }
  const ImageSpec& GetBkImage() const { return bk_image_; }
  // An image text as layouts write it ("a.png", "file='a.png' fade='15'");
  // an empty text clears the image. False (image unchanged) when malformed.
  bool SetBkImage(std::string_view image);
  uint32_t GetBorderColor() const { return border_color_; }
  int GetBorderSize() const { return border_size_; }
  Size GetBorderRound() const { return border_round_; }
  // The pointer's shape over the control as the layout set it (cursor.h).
  PointerKind GetCursor() const { return cursor_; }
  void SetCursor(PointerKind c) { cursor_ = c; }

  // The rectangle the last layout gave, in window coordinates.
  const Rect& GetPos() const { return pos_; }
  virtual void SetPos(const Rect& r);

  Container* GetParent() const { return parent_; }
  PaintManager* GetManager() const { return manager_; }

  // Sets one layout attribute; false (and the value ignored) on an unknown
  // name or a malformed value.
  virtual bool SetAttribute(std::string_view name, std::string_view value);
  // Called once when the control joins a manager's tree.
  virtual void DoInit() {}
  virtual void DoEvent(UIEvent& event);
  // A text box's focus change: the state follows and "setfocus" or
  // "killfocus" is sent. False (nothing done) for other events.
  bool TakeFocusEvent(UIEvent& event);
  // Paints the control where it meets `clip` (see render.h): background
  // colour and image, then PaintText, then the border.
  virtual void DoPaint(Painter& painter, const Rect& clip);
  virtual void PaintText(Painter&) {}
  // The user's activation (a click); false when disabled or hidden.
  virtual bool Activate();
  void SetFocus();

  // Marks this control's or its parent's layout as stale.
  void NeedUpdate();
  void NeedParentUpdate();

  // Internal to the tree: attaching to a manager and parent.
  virtual void SetManager(PaintManager* manager, Container* parent, bool init);

  // Visits this control and, for containers, every descendant in tree order;
  // stops when `visit` returns true, giving that control.
  virtual Control* FindInTree(const std::function<bool(Control*)>& visit);

 protected:
  PaintManager* manager_ = nullptr;
  Container* parent_ = nullptr;
  Rect pos_;

 private:
  uint64_t id_;
  std::string name_, text_, tooltip_, user_data_;
  uintptr_t tag_ = 0;
  bool visible_ = true, intern_visible_ = true, enabled_ = true;
  bool mouse_enabled_ = true, mouse_child_enabled_ = true, focused_ = false, float_ = false;
  bool secret_ = false;
  Size fixed_, min_, max_{9999, 9999};
  Rect padding_, float_pos_;
  uint32_t bk_color_ = 0, border_color_ = 0;
  int border_size_ = 0;
  Size border_round_;
  ImageSpec bk_image_;
  PointerKind cursor_ = PointerKind::kDefault;
};

}  // namespace platform::ui
