// The readers of web pages' command bodies: the first byte picks the
// command (11, 14 document; 16 receipt; 18, 19, 20 display; else a hex text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "uiadaptor/web_command_bodies.h"

// The first byte modulo 7 picks one reader and the rest is its text: 0 and 1 document, 2 receipt,
// 3 to 5 display, 6 hex. A refused body is a normal result; a trap fires when an accepted one
// breaks its reader's rule.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 7) {
    case 0:
    case 1: {
      uiadaptor::WebRequest request;
      bool has_size = false;
      if (uiadaptor::ReadDocumentBody(text, &request, &has_size)) {
        std::string local;
        // Refusing the name is fine, but an accepted one must not be empty.
        if (uiadaptor::MakeDocumentFileName(request.file_name, &local) && local.empty()) __builtin_trap();
        (void)uiadaptor::IsSafeDocumentKey(request.file_md5);
        (void)uiadaptor::IsSafeHeaderValue(request.merge_root_path);
      }
      break;
    }
    case 2: {
      uiadaptor::ReceiptBody receipt;
      if (uiadaptor::ReadReceiptBody(text, &receipt) &&
          receipt.lines.size() > static_cast<size_t>(uiadaptor::kMaxReceiptLines))
        __builtin_trap();
      break;
    }
    case 3:
    case 4:
    case 5: {
      // Remainders 3 to 5 map to commands 18 to 20: a byte of 11 leaves 4, so 19.
      const uiadaptor::DisplayCommand c = uiadaptor::ReadDisplayCommand(18 + data[0] % 7 - 3, text);
      if (c.kind == uiadaptor::DisplayCommand::kLamp && (c.mode < 1 || c.mode > 4)) __builtin_trap();
      // Negated rather than written as <= 0, so that a NaN amount traps too.
      if (c.kind == uiadaptor::DisplayCommand::kAmount && !(c.amount > 0.f)) __builtin_trap();
      break;
    }
    default: {
      std::string bytes;
      // Two digits make one byte, so accepting a text of odd length also traps.
      if (uiadaptor::HexToBytes(text, &bytes) && bytes.size() * 2 != text.size()) __builtin_trap();
      break;
    }
  }
  return 0;
}
