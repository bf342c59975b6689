// Contents parsed from any body become chat-window parts: every kind is one
// the display knows, a picture path is a placeholder or inside the image
// store, and a file card's commands keep their markers apart.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/ov_utils.h"
#include "common/safe_file_name.h"
#include "emotion_fuzz_support.h"
#include "facade/message_content_fill.h"
#include "platform/codepage/utf8.h"
#include "records/message_content_codec.h"

namespace {

using fuzz_support::Check;

// Built on the first call and reused for every later input, so nothing in it may depend on the
// fuzzed bytes.
const chat_content::ChatContentContext& Context() {
  static const chat_content::ChatContentContext context = [] {
    chat_content::ChatContentContext c;
    c.image_store = L"/nonexistent/orv-fuzz/store";
    c.resources = L"/nonexistent/orv-fuzz/res/";
    c.image_cache = L"/nonexistent/orv-fuzz/cache";
    c.default_head_image = L"/nonexistent/orv-fuzz/res/headicon/default.png";
    c.emotions = fuzz_support::CodeTable({L"[smile]", L"[&F09F9880]", L"[大笑]"}, L"");
    return c;
  }();
  return context;
}

size_t Count(const std::wstring& text, wchar_t c) {
  size_t n = 0;
  for (wchar_t x : text) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The four field bytes are read without further checks, and size - 4 would wrap round for a
  // shorter input.
  if (size < 4) return 0;
  // Four bytes choose the message's fields; the rest is its body.
  static const int kTypes[] = {1, 2, 4, 5, 6, 10, 11, 20, 100, 99};
  uiadaptor::MsgData m;
  // The modulus must equal the length of kTypes: a byte of 23 gives index 3, type 5.
  m.msg_type = kTypes[data[0] % 10];
  m.msg_from_uid = data[1] % 3;
  m.session_type = 1 + data[2] % 4;
  m.sending_status = data[3] % 7;
  m.msg_body.assign(reinterpret_cast<const char*>(data + 4), size - 4);
  ParseMessageContents(m.msg_type, m.msg_body, m.contents);

  const chat_content::ChatContentContext& context = Context();
  CSessionMessage out;
  // The same byte chose session_type, and % 4 keeps its parity, so the two move together: 5 gives
  // session type 2 with two_person set, 4 gives type 1 without it.
  out.two_person = data[2] & 1;
  out.marks.local_id = L"msg-1-0";
  // Shares its byte with sending_status, but the moduli 7 and 5 still let every pair occur: 8
  // gives sending_status 1 and status 4.
  out.marks.status = 1 + data[3] % 5;
  // A refusal is accepted for a file card alone, so the kind must be set even when the fill
  // returns false.
  if (!chat_content::FillMessageContent(context, m, out)) {
    Check(out.kind == SESSION_MESSAGE_FILE_CARD);
    return 0;
  }
  Check(out.kind == SESSION_MESSAGE_RICH_TEXT || out.kind == SESSION_MESSAGE_NOTICE ||
        out.kind == SESSION_MESSAGE_SYSTEM || out.kind == SESSION_MESSAGE_FILE_CARD);
  if (out.kind == SESSION_MESSAGE_FILE_CARD) {
    // Checked before the loop below indexes parts 9 to 11.
    Check(out.parts.size() == 13);
    for (int k = 9; k < 12; ++k) {
      // Decoded before counting, so a "?" that a value carried in escaped form shows up as one
      // marker too many.
      const std::wstring command = COvUtils::UrlDecode(out.parts[k].text);
      // A value never holds "?": each command has exactly its markers.
      if (command.rfind(L"download?", 0) == 0) Check(Count(command, L'?') == 6);
      // The match is anchored at position 0, so "redownload?" is not caught by the "download?"
      // test above. The count includes the "?" that ends the command's name.
      if (command.rfind(L"redownload?", 0) == 0) Check(Count(command, L'?') == 5);
      if (command.rfind(L"reupload?", 0) == 0) Check(Count(command, L'?') == 5);
    }
    return 0;
  }
  const std::wstring failed = context.Resource(chat_content::kImageFailedName);
  for (const CSessionMessagePart& p : out.parts) {
    Check(p.kind >= MESSAGE_PART_TEXT && p.kind <= MESSAGE_PART_FILE);
    // Text, files and emotion pictures are exempt; the path rule covers the remaining images.
    if (p.kind != MESSAGE_PART_IMAGE || p.link == chat_content::kEmotionLink) continue;
    Check(p.text == p.link);
    Check(p.text == failed || util::IsPathInsideFolder(platform::WideToUtf8(p.text),
                                                       platform::WideToUtf8(context.image_store)));
  }
  return 0;
}
