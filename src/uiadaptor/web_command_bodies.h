// Readers of the bodies that web pages send with their commands, and the
// checks every page text passes before it names a file, a folder or a header.
// Pure functions; safe on any input and from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uiadaptor/web_request.h"

namespace uiadaptor {

// A document command (11, 14; also 18 and 19 that were queued): fills the
// request's page fields. False when the command is abandoned without a
// result: not JSON (comments are allowed), null, not an object, a member of
// the wrong type, or no "cid" that is a decimal number within an int (a text,
// or a JSON number in its decimal form). *has_file_size tells whether "filesize" was present.
bool ReadDocumentBody(const std::string& body, WebRequest* request, bool* has_file_size);

// The most receipt lines a page may ask for.
constexpr int64_t kMaxReceiptLines = 10000;

struct ReceiptBody {
  std::string cid_text;
  int cid = 0;
  std::string file_name;  // for the log only
  int64_t count = 0;      // 0 when absent
  std::vector<std::string> lines;  // present "line<i>" for i below count (UTF-8), in order
};

// A receipt (16). False when abandoned without a result (as above). The
// lines are read only for a count from 1 to kMaxReceiptLines.
bool ReadReceiptBody(const std::string& body, ReceiptBody* receipt);

// What the dispatcher does with a display command (18, 19, 20).
struct DisplayCommand {
  enum Kind { kDrop, kQueue, kLamp, kAmount, kReset, kNothing } kind = kDrop;
  int mode = 0;        // kLamp: 1 to 4
  float amount = 0.f;  // kAmount: above 0
};
DisplayCommand ReadDisplayCommand(int cmdid, const std::string& body);

// The bytes of a hex text: an even number of hexadecimal digits, at most
// 4096 (2048 bytes). False for anything else.
bool HexToBytes(const std::string& hex, std::string* bytes);

// A document key that may name a folder: 1 to 64 letters and digits.
bool IsSafeDocumentKey(const std::string& md5);

// The page's file name reduced to a safe base name for the disk; false for
// "", ".", "..", a name holding a NUL, or one whose base name is empty.
bool MakeDocumentFileName(const std::string& name, std::string* local_name);

// True for a value that may stand in a header line: no CR, LF or NUL.
bool IsSafeHeaderValue(const std::string& value);

}  // namespace uiadaptor
