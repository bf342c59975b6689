// Stand-ins for the views' custom controls where the real ones come later:
// an empty box that answers its layout class name, made for every custom
// class a skin layout may declare.
#pragma once

#include <string>

#include "platform/ui/containers.h"

namespace orv::testing {

class StandIn : public platform::ui::VerticalLayout {
 public:
  explicit StandIn(std::string cls) : cls_(std::move(cls)) {}
  std::string GetClass() const override { return cls_; }

 private:
  std::string cls_;
};

inline constexpr const char* kCustomClasses[] = {"CIMList",    "CIMTree",     "CIMGroupList", "IMHeadImage",
                                                 "ChatLayout", "IMTabLayout", "IMDisplay",    "IMRichEdit",
                                                 "IMGroupList"};

// A stand-in for a custom class (exact name), null for any other name.
inline platform::ui::Control* MakeStandIn(const std::string& cls) {
  for (const char* known : kCustomClasses)
    if (cls == known) return new StandIn(cls);
  return nullptr;
}

}  // namespace orv::testing
