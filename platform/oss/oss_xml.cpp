#include "platform/oss/oss_xml.h"

#include <mxml.h>

#include <memory>
#include <mutex>

namespace platform {
namespace {

// Mini-XML reports parse errors on standard error by default.
void QuietErrors(const char*) {}

struct TreeDeleter {
  void operator()(mxml_node_t* n) const { mxmlDelete(n); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

Tree Load(std::string_view body) {
  static std::once_flag once;
  std::call_once(once, [] { mxmlSetErrorCallback(QuietErrors); });
  // The loader reads a NUL-terminated text.
  std::string text(body);
  if (text.find('\0') != std::string::npos) return nullptr;
  // The replies are UTF-8, where the bytes FE and FF never occur. On a UTF-16
  // byte-order mark anywhere in the text the loader switches to two-byte
  // reading and runs past the terminating NUL, so such a body is refused here.
  if (text.find_first_of("\xfe\xff") != std::string::npos) return nullptr;
  // Loaded under a node of our own: on a parse error the loader returns null
  // and would lose what it had built, which is freed here with the top node.
  Tree top(mxmlNewElement(MXML_NO_PARENT, "orv-reply"));
  if (!top || !mxmlLoadString(top.get(), text.c_str(), MXML_OPAQUE_CALLBACK)) return nullptr;
  return top;
}

// The first element `name` that is a direct child of `parent`.
mxml_node_t* Child(mxml_node_t* parent, const char* name) {
  for (mxml_node_t* n = mxmlGetFirstChild(parent); n; n = mxmlGetNextSibling(n))
    if (mxmlGetType(n) == MXML_ELEMENT && std::string(mxmlGetElement(n)) == name) return n;
  return nullptr;
}

// The document's root element when it is `name`. The loader accepts an
// unclosed document, so a reply cut short must be caught here.
mxml_node_t* Root(mxml_node_t* tree, std::string_view body, const char* name) {
  if (!tree) return nullptr;
  size_t end = body.size();
  while (end > 0 && (body[end - 1] == ' ' || body[end - 1] == '\n' || body[end - 1] == '\r' || body[end - 1] == '\t'))
    --end;
  const std::string close = std::string("</") + name + ">";
  if (end < close.size() || body.substr(end - close.size(), close.size()) != close) return nullptr;
  for (mxml_node_t* n = mxmlGetFirstChild(tree); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT) continue;
    if (std::string(mxmlGetElement(n)) == name) return n;
    // Without a parent of ours the loader hangs the document under the declaration.
    if (mxmlGetElement(n)[0] == '?')
      if (mxml_node_t* inner = Child(n, name)) return inner;
  }
  return nullptr;
}

// The element's text (its opaque children joined); empty when it has none.
std::string Text(mxml_node_t* element) {
  std::string out;
  if (!element) return out;
  for (mxml_node_t* n = mxmlGetFirstChild(element); n; n = mxmlGetNextSibling(n))
    if (mxmlGetType(n) == MXML_OPAQUE) {
      const char* s = mxmlGetOpaque(n);
      if (s) out += s;
    }
  return out;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool ParseOssDecimal(const std::string& text, int64_t max, int64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

bool ParseOssError(std::string_view body, std::string* code, std::string* message) {
  Tree tree = Load(body);
  mxml_node_t* root = Root(tree.get(), body, "Error");
  if (!root) return false;
  *code = Text(Child(root, "Code"));
  *message = Text(Child(root, "Message"));
  return true;
}

bool ParseInitiateMultipartUpload(std::string_view body, std::string* upload_id) {
  Tree tree = Load(body);
  mxml_node_t* root = Root(tree.get(), body, "InitiateMultipartUploadResult");
  if (!root) return false;
  std::string id = Text(Child(root, "UploadId"));
  if (id.empty()) return false;
  *upload_id = std::move(id);
  return true;
}

bool ParseListParts(std::string_view body, OssPartPage* page) {
  Tree tree = Load(body);
  mxml_node_t* root = Root(tree.get(), body, "ListPartsResult");
  if (!root) return false;
  OssPartPage out;
  out.truncated = Text(Child(root, "IsTruncated")) == "true";
  const std::string marker = Text(Child(root, "NextPartNumberMarker"));
  int64_t v = 0;
  if (!marker.empty()) {
    if (!ParseOssDecimal(marker, 10000, &v)) return false;
    out.next_marker = static_cast<int32_t>(v);
  }
  for (mxml_node_t* n = mxmlGetFirstChild(root); n; n = mxmlGetNextSibling(n)) {
    if (mxmlGetType(n) != MXML_ELEMENT || std::string(mxmlGetElement(n)) != "Part") continue;
    OssPart part;
    if (!ParseOssDecimal(Text(Child(n, "PartNumber")), 10000, &v) || v < 1) return false;
    part.number = static_cast<int32_t>(v);
    if (!ParseOssDecimal(Text(Child(n, "Size")), INT64_MAX, &part.size)) return false;
    part.etag = Text(Child(n, "ETag"));
    out.parts.push_back(std::move(part));
  }
  *page = std::move(out);
  return true;
}

std::string BuildCompleteMultipartXml(const std::vector<OssPart>& parts) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUpload>\n";
  for (const OssPart& p : parts)
    out += "<Part><PartNumber>" + std::to_string(p.number) + "</PartNumber><ETag>" + Escape(p.etag) +
           "</ETag></Part>\n";
  out += "</CompleteMultipartUpload>\n";
  return out;
}

}  // namespace platform
