// uiadaptor::WebRequest: one page command on its way through the two
// document threads, copied by value into and out of their queues.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class DocumentLaunch;
}  // namespace platform

namespace uiadaptor {

class SpreadsheetPrinter;

// States of a request in the second queue.
enum WebRequestState {
  kWebStateExcelFailed = 0,
  kWebStateWatch = 1,   // opened by its program; watch the file
  kWebStateExcelStarted = 2,
  kWebStateExcelOpened = 3,
  kWebStateExcelConnected = 4,
  kWebStateExcelPrintAsked = 5,
  kWebStateExcelQuitAsked = 6,
  kWebStateExcelDone = 7,
};

struct WebRequest {
  int cmdid = 0;
  std::string body;          // the command's JSON text as the page sent it
  int endpoint_cid = 0;      // the company of the endpoint it came through
  std::string cid_text;
  int cid = 0;               // results go to this company's page
  std::string uri;           // the page's "uri", as it may be logged
  std::string download_uri;  // with the credentials; never logged
  int64_t file_size = -1;    // -1: unknown
  std::string file_name;        // the page's "filename" (UTF-8)
  std::string local_file_name;  // the safe name on disk (UTF-8)
  std::string upload_uri;
  std::string merge_original_root_path;
  std::string merge_root_path;
  std::string relative_path_name;
  std::string file_md5;  // the document's key
  std::string local_file, info_file, document_folder;
  std::string user, pwd;  // the page's own credentials; never logged
  int64_t last_write_time = 0;     // seconds since 1970 just after the download; 0 unknown
  int64_t last_write_time_ns = 0;  // the same to the nanosecond; 0 unknown (a leftover)
  std::shared_ptr<platform::DocumentLaunch> launch;  // the program the document went to
  uint32_t start_tick = 0;  // ms since system start at the hand-over
  bool seen_locked = false;
  int free_checks = 0;
  std::shared_ptr<SpreadsheetPrinter> sheet_printer;  // spreadsheet printing, states 2 to 7
  int state = kWebStateWatch;
};

}  // namespace uiadaptor
