/*
 * Creates a skin's custom control from its layout class name, limited to the names the calling
 * view allows. CreateCustomControl first matches the requested name against the allowed list and
 * then looks that allowed name up in kMakers. Each call makes a new control and hands the raw
 * pointer to the caller.
 */
#include "view/custom_controls.h"

#include "view/im_group_list_ui.h"
#include "view/im_display_ui.h"
#include "view/im_head_image_ui.h"
#include "view/im_list_ui.h"
#include "view/im_rich_edit.h"
#include "view/im_tab_layout_ui.h"
#include "view/im_tree_ui.h"
#include "view/xml_wnd.h"

namespace orv::winclient::ui::view {

namespace pui = platform::ui;

namespace {

struct Maker {
  const char* layout_class;
  pui::Control* (*make)();
};

// A new control class needs a row here and its name in the view's allowed list. "CIMGroupList" and
// "IMGroupList" make the same class.
const Maker kMakers[] = {
    {"CIMList", [] { return static_cast<pui::Control*>(new CIMListUI); }},
    {"CIMTree", [] { return static_cast<pui::Control*>(new CIMTreeUI); }},
    {"CIMGroupList", [] { return static_cast<pui::Control*>(new CIMGroupListUI); }},
    {"IMGroupList", [] { return static_cast<pui::Control*>(new CIMGroupListUI); }},
    {"IMHeadImage", [] { return static_cast<pui::Control*>(new CIMHeadImageUI); }},
    {"IMTabLayout", [] { return static_cast<pui::Control*>(new CIMTabLayoutUI); }},
    {"IMRichEdit", [] { return static_cast<pui::Control*>(new CIMRichEditUI); }},
    {"IMDisplay", [] { return static_cast<pui::Control*>(new CIMDisplayUI); }},
};

}  // namespace

pui::Control* CreateCustomControl(const std::string& layout_class, std::initializer_list<const char*> allowed) {
  for (const char* name : allowed) {
    if (!CXMLWnd::ClassIs(layout_class, name)) continue;
    for (const Maker& m : kMakers)
      if (CXMLWnd::ClassIs(m.layout_class, name)) return m.make();
  }
  return nullptr;
}

}  // namespace orv::winclient::ui::view
