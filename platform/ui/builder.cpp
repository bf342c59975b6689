/*
 * Turns layout XML into a tree of controls. The text is read from the skin folder, checked for
 * size, bytes and depth by ParseLayout, and its Window element (or the whole document) found by
 * BodyOf. ReadWindowElement then gathers fonts and class defaults, and only after that does
 * BuildChildren create the controls, so a Default counts even for controls written above it.
 * Includes repeat the same steps with a copied BuildContext. XML trees live only for the call; the
 * finished controls pass to the parent or the caller.
 */
#include "platform/ui/builder.h"

#include <mxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/ui/containers.h"
#include "platform/ui/controls.h"
#include "platform/ui/rich_edit.h"
#include "platform/ui/list.h"
#include "platform/ui/ui_log.h"

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

// The XML library's error callback gets only a message, so the text is left here for ParseLayout
// to pick up. One per thread, so that parses on two threads do not mix their messages.
thread_local std::string t_xml_error;
void CaptureError(const char* message) { t_xml_error = message ? message : "parse error"; }

struct TreeDeleter {
  void operator()(mxml_node_t* n) const { mxmlDelete(n); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The unsigned char matters: tolower is undefined for negative values, which bytes above 127
  // would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

using Defaults = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;

// Counts the ancestors up to the tree's root. Under ParseLayout's own root node, which has depth
// 0, a Window has depth 1 and its direct children depth 2.
int ElementDepth(mxml_node_t* node) {
  int depth = 0;
  for (mxml_node_t* p = mxmlGetParent(node); p; p = mxmlGetParent(p)) ++depth;
  return depth;
}

// The deepest element below `top`, walked without recursion.
int MaxDepth(mxml_node_t* top) {
  // Depths are counted from the tree's root, not from `top`; the two agree because callers pass
  // the root.
  int best = 0;
  for (mxml_node_t* n = mxmlWalkNext(top, top, MXML_DESCEND); n; n = mxmlWalkNext(n, top, MXML_DESCEND))
    if (mxmlGetType(n) == MXML_ELEMENT) best = std::max(best, ElementDepth(n));
  return best;
}

// What one file's build needs to know. LoadInclude copies it for each included file, so that file
// starts with the defaults known so far and can add its own without changing those of the file
// above. The factory is held by pointer and must outlive the build.
struct BuildContext {
  const Builder::Factory* factory;
  PaintManager* manager;
  Defaults defaults;
  std::string label;
  // Reads a layout of the skin folder (with the folder's checks).
  std::function<bool(const std::string&, std::string*)> read;
  int base_depth = 0;     // the depth of the Include that brought this file in
  int include_depth = 0;  // Includes above this file
};

// Also what ends a file that includes itself: the top file has include_depth 0, and an Include met
// at include_depth 8 is refused.
constexpr int kMaxIncludeDepth = 8;

// Parses a layout text into `tree`; false (logged) on a fault.
bool ParseLayout(const std::string& text, const std::string& label, Tree* tree);
// The element holding a file's content: its Window, else the document.
mxml_node_t* BodyOf(mxml_node_t* top);
void ReadWindowElement(mxml_node_t* win, BuildContext* ctx, WindowAttributes* out);

// Loads the file an Include names, under the same rules as the layout
// itself (inside the skin folder, 2 MiB, depth 64 counted from the top of
// the including file); null (logged) when refused.
mxml_node_t* LoadInclude(mxml_node_t* inc, const BuildContext& ctx, Tree* tree, BuildContext* inner) {
  const char* source = mxmlElementGetAttr(inc, "source");
  // "source" wins when both attributes are present.
  if (!source) source = mxmlElementGetAttr(inc, "file");
  if (!source || !ctx.read) {
    Log(LogLevel::kWarning, ctx.label + ": Include without a source ignored");
    return nullptr;
  }
  if (ctx.include_depth >= kMaxIncludeDepth) {
    Log(LogLevel::kError, ctx.label + ": Include of " + source + " refused: more than 8 levels of Include");
    return nullptr;
  }
  std::string text;
  if (!ctx.read(source, &text)) return nullptr;  // the reader logged why
  if (!ParseLayout(text, source, tree)) return nullptr;
  const int at = ctx.base_depth + ElementDepth(inc);
  // Checked before anything is built, as BuildChildren recurses once per level. The extra 1 is
  // there because the file's first level takes the Include's own place. With an Include at depth
  // 10, a file 55 levels deep gives 65 and passes, and one of 56 is refused.
  if (at + MaxDepth(tree->get()) > kMaxLayoutDepth + 1) {
    Log(LogLevel::kError, ctx.label + ": Include of " + std::string(source) + " refused: deeper than 64 levels");
    return nullptr;
  }
  *inner = ctx;
  inner->label = source;
  // Includes inside this file add their own depth to this, so the limit holds for the whole chain
  // and not for each file separately.
  inner->base_depth = at;
  inner->include_depth = ctx.include_depth + 1;
  // The returned node belongs to *tree, so the caller must keep the tree until it has finished
  // with the body.
  return BodyOf(tree->get());
}

void ApplyAttributes(Control* c, mxml_node_t* node, const BuildContext& ctx, const std::string& cls) {
  auto d = ctx.defaults.find(cls);
  // Defaults go first so that the element's own attributes, set after them, have the last word. A
  // default the control does not accept is passed over silently, while a refused attribute of the
  // element itself is logged.
  if (d != ctx.defaults.end())
    for (const auto& [k, v] : d->second) c->SetAttribute(k, v);
  for (int i = 0, n = mxmlElementGetAttrCount(node); i < n; ++i) {
    const char* name = nullptr;
    const char* value = mxmlElementGetAttrByIndex(node, i, &name);
    if (name && value && !c->SetAttribute(name, value))
      Log(LogLevel::kWarning, ctx.label + ": attribute " + name + "=\"" + value + "\" of " + cls + " ignored");
  }
}

// Builds `node`'s element children into `parent` (or, with no parent, gives
// the first control built).
Control* BuildChildren(mxml_node_t* node, Container* parent, const BuildContext& ctx) {
  Control* first = nullptr;
  for (mxml_node_t* n = mxmlGetFirstChild(node); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    const char* raw = mxmlGetElement(n);
    // The parser also gives comments and declarations as elements, with names that begin with '!'
    // or '?'.
    if (!raw || raw[0] == '!' || raw[0] == '?') continue;
    const std::string cls = Lower(raw);
    if (cls == "include") {
      // A sub-layout: the included file's controls join here, `count` times.
      if (!parent) continue;
      int count = 1;
      if (const char* v = mxmlElementGetAttr(n, "count")) ParseInt(v, &count);
      // A count of 0 or less still builds the file once, and 500 is cut to 100.
      count = std::clamp(count, 1, 100);
      Tree tree;
      BuildContext inner;
      mxml_node_t* body = LoadInclude(n, ctx, &tree, &inner);
      if (!body) continue;
      // A null `out` leaves the outer window's sizes alone. Defaults go into `inner` and end with
      // this Include, but fonts go to the shared manager and stay.
      if (body != tree.get()) ReadWindowElement(body, &inner, nullptr);
      // The file is read and parsed once; each round builds a fresh set of controls from the same
      // tree.
      for (int k = 0; k < count; ++k) BuildChildren(body, parent, inner);
      continue;
    }
    // These describe the window or its tables and are no controls; without this they would be
    // logged as unknown classes.
    if (cls == "font" || cls == "default" || cls == "window") continue;
    Control* c = Builder::CreateStandard(cls);
    // Standard classes come first, so the factory cannot replace one. It gets the name as written
    // in the file, not the lower-case form, and is tested first because calling an empty
    // std::function throws.
    if (!c && *ctx.factory) c = (*ctx.factory)(raw);
    if (!c) {
      Log(LogLevel::kWarning, ctx.label + ": unknown class " + raw + ", its subtree skipped");
      continue;
    }
    // Keyed by the lower-case name, like the defaults table. At this point the control has neither
    // children nor a parent.
    ApplyAttributes(c, n, ctx, cls);
    // Child elements of a control that is not a container are ignored without a log line.
    if (auto* box = static_cast<Container*>(c->GetInterface("Container"))) BuildChildren(n, box, ctx);
    if (parent) {
      // A successful Add passes ownership to the parent; after a refusal the control is still ours
      // and is deleted with the children it already has.
      if (!parent->Add(c)) delete c;
    } else if (!first) {
      first = c;
    } else {
      delete c;  // one root only
    }
  }
  return first;
}

void ReadWindowElement(mxml_node_t* win, BuildContext* ctx, WindowAttributes* out) {
  // Only the top layout, built through CreateFromText, can fill these; included files and
  // CreateInto pass null.
  if (out) {
    auto get = [&](const char* k) { const char* v = mxmlElementGetAttr(win, k); return v ? v : ""; };
    ParseSize(get("size"), &out->size);
    ParseSize(get("mininfo"), &out->min_size);
    ParseSize(get("maxinfo"), &out->max_size);
    ParseRect(get("caption"), &out->caption);
    ParseRect(get("sizebox"), &out->size_box);
    ParseSize(get("roundcorner"), &out->round_corner);
  }
  for (mxml_node_t* n = mxmlGetFirstChild(win); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    const std::string tag = Lower(mxmlGetElement(n));
    if (tag == "font" && ctx->manager) {
      FontSpec f;
      if (const char* v = mxmlElementGetAttr(n, "name")) f.name = v;
      if (const char* v = mxmlElementGetAttr(n, "size")) ParseInt(v, &f.size);
      if (const char* v = mxmlElementGetAttr(n, "bold")) ParseBool(v, &f.bold);
      if (const char* v = mxmlElementGetAttr(n, "italic")) ParseBool(v, &f.italic);
      if (const char* v = mxmlElementGetAttr(n, "underline")) ParseBool(v, &f.underline);
      bool is_default = false;
      if (const char* v = mxmlElementGetAttr(n, "default")) ParseBool(v, &is_default);
      // The default font is entered in the table as well, so it takes its place in the order of
      // fonts like the others.
      if (is_default) ctx->manager->SetDefaultFont(f);
      ctx->manager->AddFont(f);
    } else if (tag == "default") {
      const char* name = mxmlElementGetAttr(n, "name");
      const char* value = mxmlElementGetAttr(n, "value");
      if (!name || !value) continue;
      std::vector<std::pair<std::string, std::string>> list;
      // A malformed list is logged but not thrown away: the pairs it does hold are added below.
      if (!ParseAttributeList(value, &list))
        Log(LogLevel::kWarning, ctx->label + ": malformed Default for " + name);
      auto& slot = ctx->defaults[Lower(name)];
      // Several Defaults for one class add up. They are applied in this order, so a later value
      // for the same attribute is set after the earlier one.
      slot.insert(slot.end(), list.begin(), list.end());
    } else if (tag == "include") {
      // The shared font table and class defaults of another file.
      Tree tree;
      BuildContext inner;
      mxml_node_t* body = LoadInclude(n, *ctx, &tree, &inner);
      if (!body) continue;
      ReadWindowElement(body, &inner, nullptr);
      // Replaces instead of appending: inner.defaults began as a copy of ours, so each list
      // already holds our pairs followed by the file's. Appending would enter ours twice.
      for (auto& [cls, list] : inner.defaults) ctx->defaults[cls] = list;
    }
  }
}

bool ParseLayout(const std::string& text, const std::string& label, Tree* tree) {
  if (text.size() > kMaxLayoutBytes) {
    Log(LogLevel::kError, "layout " + label + " refused: larger than 2 MiB");
    return false;
  }
  // The loader reads a NUL-terminated text, and on a UTF-16 byte-order mark
  // switches to two-byte reading past the end: neither belongs in a layout.
  if (text.find('\0') != std::string::npos || text.find_first_of("\xfe\xff") != std::string::npos) {
    Log(LogLevel::kError, "layout " + label + " refused: not UTF-8 text");
    return false;
  }
  t_xml_error.clear();
  mxmlSetErrorCallback(CaptureError);
  // Loaded under a node of our own, which also frees what a failed load built.
  tree->reset(mxmlNewElement(MXML_NO_PARENT, "orv-layout"));
  if (!*tree || !mxmlLoadString(tree->get(), text.c_str(), MXML_OPAQUE_CALLBACK)) {
    Log(LogLevel::kError, "layout " + label + " malformed: " + (t_xml_error.empty() ? "parse error" : t_xml_error));
    return false;
  }
  // Measured on the finished tree and before any control exists; BuildChildren relies on it to
  // bound its recursion.
  if (MaxDepth(tree->get()) > kMaxLayoutDepth) {
    Log(LogLevel::kError, "layout " + label + " refused: deeper than 64 levels");
    return false;
  }
  return true;
}

mxml_node_t* BodyOf(mxml_node_t* top) {
  // The first step goes down to the top level and the later ones do not descend, so a Window
  // nested inside another element is not found. With none at the top level the result is `top`
  // itself, which callers compare against to know whether there is a Window to read.
  for (mxml_node_t* n = mxmlWalkNext(top, top, MXML_DESCEND); n; n = mxmlWalkNext(n, top, MXML_NO_DESCEND)) {
    if (mxmlGetType(n) == MXML_ELEMENT && Lower(mxmlGetElement(n)) == "window") return n;
    // Without our own parent the loader hangs the document under the declaration.
    if (mxmlGetType(n) == MXML_ELEMENT && mxmlGetElement(n)[0] == '?') {
      for (mxml_node_t* k = mxmlGetFirstChild(n); k; k = mxmlGetNextSibling(k))
        if (mxmlGetType(k) == MXML_ELEMENT && Lower(mxmlGetElement(k)) == "window") return k;
    }
  }
  return top;
}

}  // namespace

// The caller owns the new control. Null means "not one of ours" and is not logged here, because
// BuildChildren still has the factory to ask.
Control* Builder::CreateStandard(const std::string& class_name) {
  const std::string c = Lower(class_name);
  if (c == "control") return new Control();
  if (c == "label" || c == "text") return new Label();
  if (c == "button") return new Button();
  if (c == "option") return new Option();
  if (c == "checkbox") return new CheckBox();
  if (c == "edit") return new Edit();
  if (c == "progress") return new Progress();
  if (c == "richedit") return new RichEdit();
  if (c == "container") return new Container();
  if (c == "verticallayout") return new VerticalLayout();
  if (c == "horizontallayout") return new HorizontalLayout();
  if (c == "tablayout") return new TabLayout();
  if (c == "list") return new List();
  if (c == "listcontainerelement") return new ListContainerElement();
  return nullptr;
}

bool Builder::ReadLayout(const std::string& file, std::string* text) {
  std::error_code ec;
  fs::path rel(file);
  if (file.empty() || rel.is_absolute()) {
    Log(LogLevel::kError, "layout " + file + " refused: not a path inside the skin folder");
    return false;
  }
  // Any ".." is refused, even one that would stay inside, as in "a/../b.xml".
  for (const auto& part : rel)
    if (part == "..") {
      Log(LogLevel::kError, "layout " + file + " refused: not a path inside the skin folder");
      return false;
    }
  const fs::path base = fs::weakly_canonical(skin_folder_, ec);
  const fs::path full = fs::weakly_canonical(base / rel, ec);
  // Compared part by part, not as text: for a base of /a/skin, the path /a/skin2/x.xml differs at
  // "skin2" and is refused, though the string begins the same.
  auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (ec || b != base.end()) {  // a link leading out of the folder
    Log(LogLevel::kError, "layout " + file + " refused: outside the skin folder");
    return false;
  }
  std::ifstream in(full, std::ios::binary);
  if (!in) {
    Log(LogLevel::kError, "layout " + file + " could not be opened");
    return false;
  }
  // Read in pieces until past the limit: layouts are a few KiB, and a buffer
  // of the whole limit would be cleared (and its pages touched) for each.
  text->clear();
  char piece[16 * 1024];
  // Ends at the end of the file or with the first piece that passes the limit, so an oversized
  // file is not read whole. A 40 KiB file takes pieces of 16, 16 and 8 KiB, then one empty read.
  while (text->size() <= kMaxLayoutBytes) {
    in.read(piece, sizeof piece);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    text->append(piece, static_cast<size_t>(got));
  }
  if (text->size() > kMaxLayoutBytes) {
    Log(LogLevel::kError, "layout " + file + " refused: larger than 2 MiB");
    return false;
  }
  return true;
}

Control* Builder::Create(const std::string& file, PaintManager* manager, const Factory& factory,
                         WindowAttributes* window) {
  std::string text;
  if (!ReadLayout(file, &text)) return nullptr;
  return CreateFromText(text, file, manager, factory, window);
}

// Adds a layout's controls to a container that already exists, using that container's manager.
// They join one by one as they are built, and all top-level controls are kept, where
// CreateFromText keeps only the first.
bool Builder::CreateInto(const std::string& file, Container* parent, const Factory& factory) {
  if (!parent) {
    Log(LogLevel::kError, "Builder::CreateInto with a null control refused");
    return false;
  }
  std::string text;
  if (!ReadLayout(file, &text)) return false;
  Tree top;
  if (!ParseLayout(text, file, &top)) return false;
  BuildContext ctx{&factory, parent->GetManager(), {}, file,
                   [this](const std::string& f, std::string* t) { return ReadLayout(f, t); }};
  mxml_node_t* body = BodyOf(top.get());
  if (body != top.get()) ReadWindowElement(body, &ctx, nullptr);
  // The container may already have children, so success means growth: from 3 to 5 gives true, from
  // 3 to 3 gives false and the log line.
  const int before = parent->GetCount();
  BuildChildren(body, parent, ctx);
  if (parent->GetCount() == before) Log(LogLevel::kError, "layout " + file + " has no control");
  return parent->GetCount() > before;
}

Control* Builder::CreateFromText(std::string_view xml, const std::string& label, PaintManager* manager,
                                 const Factory& factory, WindowAttributes* window) {
  // ParseLayout makes the same check, but only after the text has been copied into a string; this
  // one comes before the copy.
  if (xml.size() > kMaxLayoutBytes) {
    Log(LogLevel::kError, "layout " + label + " refused: larger than 2 MiB");
    return nullptr;
  }
  Tree top;
  if (!ParseLayout(std::string(xml), label, &top)) return nullptr;
  // The reader captures `this`, which is sound because the context and its copies for Includes end
  // with this call.
  BuildContext ctx{&factory, manager, {}, label,
                   [this](const std::string& file, std::string* text) { return ReadLayout(file, text); }};
  mxml_node_t* body = BodyOf(top.get());
  if (body != top.get()) ReadWindowElement(body, &ctx, window);
  // With no parent the first control becomes the root, and the caller owns it; further top-level
  // controls are built and deleted again.
  Control* root = BuildChildren(body, nullptr, ctx);
  if (!root) Log(LogLevel::kError, "layout " + label + " has no control");
  return root;
}

}  // namespace platform::ui
