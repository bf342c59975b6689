// The web pages' tasks: the dispatcher of page commands, the first document
// thread (receipts, document requests, the download and the hand-over to a
// program) and the second (the watch, spreadsheet printing, the finish and
// the upload of an edited document).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/writer.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <thread>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "common/local_file_size.h"
#include "common/log_manager.h"
#include "common/ov_utils.h"
#include "common/safe_file_name.h"
#include "common/time_text.h"
#include "common/url_coding.h"
#include "platform/clock.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/utf8.h"
#include "platform/fs/private_folder.h"
#include "platform/shell/command_line.h"
#include "platform/shell/document_launch.h"
#include "platform/shell/spawn.h"
#include "uiadaptor/ui_adaptor.h"
#include "uiadaptor/web_bridge.h"
#include "uiadaptor/web_command_bodies.h"
#include "uiadaptor/web_devices.h"
#include "uiadaptor/web_edit_file_info.h"
#include "uiadaptor/web_log_text.h"
#include "uiadaptor/web_reply.h"

namespace uiadaptor {
namespace {

using namespace std::chrono_literals;

constexpr char kEditThread[] = "uiadaptor::UIAdaptor::ProcessWebEditFileThread";
constexpr char kEndEditThread[] = "uiadaptor::UIAdaptor::ProcessWebEndEditFIleThread";
constexpr char kProcessfile[] = "uiadaptor::UIAdaptor::Processfile";

// Result texts.
constexpr char kNoFileInfo[] = "获取文件信息失败。";
// Sent when the key is in the editing set, when a program still holds the local file and when that
// file cannot be opened for writing.
constexpr char kBeingEdited[] = "文件正在编辑。";
constexpr char kEditCancelled[] = "文件编辑被取消。";
// Also sent, whatever the command, when the folder cannot be made or the transfer itself fails;
// kDownloadFailed is for a transfer that was too large or whose size did not match.
constexpr char kNotGenerated[] = "打印文件生成失败，无法打印，请重试。";
constexpr char kDownloadFailed[] = "文件下载失败。";
constexpr char kCannotOpenNoExt[] = "无法打开该文件。";
constexpr char kCannotOpen[] = "无法打开该文件！";
constexpr char kNoApplication[] = "没有打开该文件相关联的应用程序！";
constexpr char kUpdateFailed[] = "文件更新失败，请重新编辑文件。";
constexpr char kOpenFailed[] = "打开文件失败。";
constexpr char kSizeFailed[] = "获取更新文件大小失败。";
constexpr char kNoUpdate[] = "文件无更新。";
constexpr char kPrinted[] = "文件已打印完成。";
constexpr char kPrintFailed[] = "文件打印失败。";
constexpr char kReceiptFailed[] = "打印单据失败。";

// How long a program handed a document gets to say that it cannot open it.
constexpr int kLaunchGraceMs = 300;
// The opener's exit status for "no application for this type" (xdg-open's 3).
constexpr int kOpenerNoHandlerStatus = 3;
// Counted in rounds of the second thread, which sleeps 100 ms after each put-back, so a document
// must stay free for at least 3 seconds.
constexpr int kFreeChecksToFinish = 30;
constexpr int kStopWaitMs = 5000;

void Reply(int cid, int rslt, const std::string& message) { MakeReplyMessage(cid, rslt, message); }

// The modification time of a file in seconds and nanoseconds; false when it
// cannot be read.
bool ModificationTime(const std::string& path, int64_t* seconds, int64_t* nanoseconds) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  *nanoseconds = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The info file, the local file and the document folder (only when empty);
// failures are ignored.
void RemoveDocumentFiles(const WebRequest& request) {
  (void)::unlink(request.info_file.c_str());
  (void)::unlink(request.local_file.c_str());
  (void)::rmdir(request.document_folder.c_str());
}

// "Plan.DOC" gives ".doc"; ".profile" and "name." give an empty text, which Processfile refuses to
// open.
std::string LowerExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "." ? std::string() : ext;
}

bool IsSpreadsheet(const std::string& ext) { return ext == ".xls" || ext == ".xlsx"; }

// The address with "cid=…&user=…&password=…" added to its query (after "&",
// or "?" when it has none; before a fragment), each value percent-encoded.
std::string WithCredentials(const std::string& uri, const std::string& cid, const std::string& user,
                            const std::string& password) {
  // "f?id=3#p" with cid 7 becomes "f?id=3&cid=7&user=...&password=...#p". Without a '#', the
  // substring up to npos is the whole address.
  const size_t hash = uri.find('#');
  const std::string base = uri.substr(0, hash);
  const std::string fragment = hash == std::string::npos ? std::string() : uri.substr(hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + "cid=" + UrlEncodeBytes(cid) +
         "&user=" + UrlEncodeBytes(user) + "&password=" + UrlEncodeBytes(password) + fragment;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---- dispatcher ----

void UIAdaptor::OnWebCommand(const std::string& body, int cmdid, int seq, int company_id) {
  // An installed handler replaces everything below, the logging and the readiness check included.
  if (m_web_command_handler) return m_web_command_handler(body, cmdid, seq, company_id);
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s: cmdid : %d seq : %d body : %s\n", "uiadaptor::OnWebSocketCallBack", cmdid, seq,
                LoggableBody(body).c_str());
  if (!IsReady()) return;
  WebRequest request;
  request.cmdid = cmdid;
  request.body = body;
  request.endpoint_cid = company_id;
  // Display commands run right here, on the caller's thread, and so hold it for the device's
  // write; only those without their member join the document queue.
  if (cmdid == 18 || cmdid == 19 || cmdid == 20) {
    const DisplayCommand command = ReadDisplayCommand(cmdid, body);
    switch (command.kind) {
      case DisplayCommand::kDrop:
      case DisplayCommand::kNothing:
        return;
      case DisplayCommand::kLamp:
        return SetDisplayLampMode(command.mode);
      case DisplayCommand::kAmount:
        return ShowDisplayAmount(command.amount);
      case DisplayCommand::kReset:
        return ResetDisplay();
      case DisplayCommand::kQueue:
        break;
    }
  }
  PostWebEditRequest(request);
}

// New requests go to the back and the thread takes from the front, so they are handled in order of
// arrival. Nothing is signalled: the thread polls every 10 ms when the queue is empty.
void UIAdaptor::PostWebEditRequest(const WebRequest& request) {
  std::lock_guard<std::mutex> hold(m_web_edit_queue_mutex);
  m_web_edit_queue.push_back(request);
}

void UIAdaptor::PostWebEndEditRequest(const WebRequest& request) {
  std::lock_guard<std::mutex> hold(m_web_end_edit_queue_mutex);
  m_web_end_edit_queue.push_back(request);
}

// The set holds the keys of documents in work. HandleDocumentRequest adds a key, and it stays
// while the request moves to the second queue, until the failing or finishing path removes it. A
// key left in the set makes later requests for that document end with kBeingEdited.
void UIAdaptor::AddEditingFile(const std::string& md5) {
  std::lock_guard<std::mutex> hold(m_editing_files_mutex);
  m_editing_files.insert(md5);
}

void UIAdaptor::RemoveEditingFile(const std::string& md5) {
  std::lock_guard<std::mutex> hold(m_editing_files_mutex);
  m_editing_files.erase(md5);
}

// The check and the adding lock separately, so together they are reliable only while one thread
// does both, as the first document thread does.
bool UIAdaptor::IsFileEditing(const std::string& md5) {
  std::lock_guard<std::mutex> hold(m_editing_files_mutex);
  return m_editing_files.count(md5) != 0;
}

void UIAdaptor::StopWebTasks() {
  // The flag comes first: both loops and the transfers' cancel callback look at it, and without it
  // the waits below would not end.
  m_web_task_stop.store(true);
  for (platform::ThreadId* id : {&m_web_edit_thread, &m_web_end_edit_thread}) {
    if (*id == 0) continue;
    if (!platform::WaitThread(*id, kStopWaitMs)) {
      // A transfer ends at its next progress call and a question with the
      // client's UI; the thread is still waited for, as it uses this object.
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: a document thread is still busy after %d ms",
                    "uiadaptor::UIAdaptor::StopWebTasks", kStopWaitMs);
      while (!platform::WaitThread(*id, 1000)) {
      }
    }
    *id = 0;
  }
}

void UIAdaptor::FindExcelPath() {
  // The sheet-print command stands in for the spreadsheet program.
  m_excel_path = m_web_task_settings.sheet_print_command;
  // No command leaves state 0, which keeps spreadsheets on the ordinary way in Processfile; a
  // command gives state 2 and switches sheet printing on.
  m_excel_state = m_excel_path.empty() ? 0 : 2;
  m_excel_printing.store(m_excel_state == 2);
}

bool UIAdaptor::WebAccount(int cid, std::string* user, std::string* password, std::string* oa_url, int* uid) {
  if (!IsReady()) return false;
  const LogonUserData account = m_ptr_cache->GetCurrentLogonUser();
  // Without a signed-in user the caller's variables stay untouched. With one, oa_url ends empty
  // when the company is not among the account's, and the result is still true.
  if (account.uid <= 0) return false;
  *user = account.username;
  *password = account.keycodemd5;
  *uid = account.uid;
  oa_url->clear();
  for (const LogonCompanyData& company : account.companies)
    if (company.cid == cid) *oa_url = company.oa_url;
  return true;
}

WebTransferLimits UIAdaptor::TransferLimits() {
  WebTransferLimits limits;
  limits.connect_timeout_ms = m_web_task_settings.connect_timeout_ms;
  limits.low_speed_bytes_per_s = m_web_task_settings.low_speed_bytes_per_s;
  limits.low_speed_time_s = m_web_task_settings.low_speed_time_s;
  limits.max_bytes = m_web_task_settings.max_bytes;
  limits.ca_file = m_web_task_settings.ca_file;
  // The callback holds this, so a transfer must end before the adaptor goes; StopWebTasks ensures
  // that by waiting for the threads.
  limits.cancelled = [this] { return WebTasksStopping(); };
  return limits;
}

// ---- the first document thread ----

void UIAdaptor::ProcessWebEditFileThread() {
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread started", kEditThread);
  while (!WebTasksStopping()) {
    WebRequest request;
    bool have = false;
    {
      // The lock covers only the taking, so that the dispatcher can queue new commands during a
      // long download or an open question.
      std::lock_guard<std::mutex> hold(m_web_edit_queue_mutex);
      if (!m_web_edit_queue.empty()) {
        request = std::move(m_web_edit_queue.front());
        m_web_edit_queue.pop_front();
        have = true;
      }
    }
    if (!have) {
      Sleep(10);
      continue;
    }
    if (!IsReady()) continue;
    try {
      // Everything but a receipt goes on as a document request, including display commands that
      // came without their member.
      if (request.cmdid == 16) ProcessPrintBill(request);
      else HandleDocumentRequest(request);
    } catch (const std::exception& e) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s %s", kEditThread, e.what());
    } catch (...) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", kEditThread);
    }
  }
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kEditThread);
}

// An unreadable body ends without a reply, a foreign company or a bad count with result 2. The
// printer calls' results are dropped, so their failures show only in the log.
void UIAdaptor::ProcessPrintBill(const WebRequest& request) {
  ReceiptBody receipt;
  if (!ReadReceiptBody(request.body, &receipt)) return;
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s filename : %s line_cout : %" PRId64 "\n", "uiadaptor::UIAdaptor::ProcessPrintBill",
                receipt.file_name.c_str(), receipt.count);
  // A page acts for the company of its endpoint only.
  if (receipt.cid != request.endpoint_cid) return Reply(request.endpoint_cid, 2, kReceiptFailed);
  if (receipt.count < 1 || receipt.count > kMaxReceiptLines) return Reply(receipt.cid, 2, kReceiptFailed);
  (void)WriteHexToLpt("1B401B6D");
  (void)WriteHexToLpt("1B2100");
  (void)PrintLineToLpt(" \n");
  for (const std::string& line : receipt.lines)
    (void)PrintLineToLpt(platform::ConvertCodePage(line, platform::kCodePageUtf8, platform::LegacyCodePage()));
  (void)PrintLineToLpt(" \r\n\n");
  (void)WriteHexToLpt("080006001B700080800A");
}

// Runs in two halves. Up to AddEditingFile a refusal only replies; from there on each return must
// go through fail or Processfile, or the key would stay marked. Data goes from the body to the
// request's fields, to checked paths, to the download and at last to Processfile, which hands the
// document over.
void UIAdaptor::HandleDocumentRequest(WebRequest& request) {
  bool has_file_size = false;
  if (!ReadDocumentBody(request.body, &request, &has_file_size)) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s: command %d abandoned: its body cannot be read", kEditThread, request.cmdid);
    return;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s cid : %s file_size : %" PRId64 " file_name : %s uri:%s file_md5 %s\n", kEditThread,
                request.cid_text.c_str(), request.file_size, request.file_name.c_str(), request.uri.c_str(),
                request.file_md5.c_str());
  // The answer goes to the endpoint's company, not to the one the body names, so a page cannot
  // cause results on another company's page.
  if (request.cid != request.endpoint_cid) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the page of company %d asked for company %s", kEditThread,
                  request.endpoint_cid, request.cid_text.c_str());
    return Reply(request.endpoint_cid, 2, kNoFileInfo);
  }
  // A size must be given even if it is -1 for unknown. The key becomes the folder's name and the
  // cleaned file name the file's, so both must pass before a path is built from them.
  if (!has_file_size || request.file_md5.empty() || !IsSafeDocumentKey(request.file_md5) ||
      !MakeDocumentFileName(request.file_name, &request.local_file_name))
    return Reply(request.cid, 2, kNoFileInfo);
  // These values return as header lines of the upload; checked now, a document that could not be
  // sent back is refused before it is edited.
  for (const std::string* value : {&request.cid_text, &request.merge_original_root_path, &request.merge_root_path,
                                   &request.relative_path_name})
    if (!IsSafeHeaderValue(*value)) return Reply(request.cid, 2, kUpdateFailed);

  std::string user, password, oa_url;
  int uid = 0;
  if (!WebAccount(request.cid, &user, &password, &oa_url, &uid)) return Reply(request.cid, 2, kNoFileInfo);
  // The page's own credentials may go where the page says; the signed-in
  // ones only to the company's OA server.
  request.download_uri = request.uri;
  // Three outcomes: the page's own pair is used if both parts are present, else the signed-in
  // account if the origin allows it, else the address goes out bare.
  if (!request.user.empty() && !request.pwd.empty())
    request.download_uri = WithCredentials(request.uri, request.cid_text, request.user, request.pwd);
  else if (IsCredentialOrigin(request.uri, oa_url, m_web_task_settings.credential_origins))
    request.download_uri = WithCredentials(request.uri, request.cid_text, user, password);

  if (IsFileEditing(request.file_md5)) return Reply(request.cid, 2, kBeingEdited);
  const std::string web_folder = m_ptr_background_thread_util->GetWebFilePath(uid);
  request.document_folder = web_folder + "/" + request.file_md5;
  request.local_file = request.document_folder + "/" + request.local_file_name;
  request.info_file = request.document_folder + "/" + GetWebEditFileInfoPath();
  // A second guard behind the name checks: both paths must still lie inside the user's web folder
  // before anything is created.
  if (!util::IsPathInsideFolder(request.local_file, web_folder) ||
      !util::IsPathInsideFolder(request.document_folder, web_folder))
    return Reply(request.cid, 2, kNoFileInfo);
  AddEditingFile(request.file_md5);
  const auto fail = [&](const char* message) {
    Reply(request.cid, 2, message);
    RemoveEditingFile(request.file_md5);
  };
  if (platform::MakePrivateFolders(request.document_folder) != 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: folder %s cannot be made", kEditThread, request.document_folder.c_str());
    return fail(kNotGenerated);
  }

  // A leftover of an earlier edit.
  WebRequest leftover;
  // Both files must exist and the record must be readable for the question to be asked; a local
  // file alone is overwritten unless a program holds it.
  if (Exists(request.local_file) && Exists(request.info_file) && ReadWebEditFileInfo(request.info_file, &leftover)) {
    switch (AskLeftoverQuestion(leftover)) {
      case WebQuestionAnswer::kCancel:
        return fail(kEditCancelled);
      case WebQuestionAnswer::kNo:
        // The old download's time is kept, so edits made before this request still count as
        // changes at the end. The record has seconds only, hence 0 nanoseconds; Processfile with
        // true leaves the record as it is and makes no download backup.
        request.last_write_time = leftover.last_write_time;
        request.last_write_time_ns = 0;
        return Processfile(request, true);
      case WebQuestionAnswer::kYes:
        break;
    }
    if (platform::IsDocumentHeld(request.local_file, nullptr)) return fail(kBeingEdited);
    // The leftover goes into the upload backups before the download truncates it.
    ZipDirectory(request.local_file,
                 m_ptr_background_thread_util->GetWebFileUploadBackupPath(uid) + "/" +
                     MakeTimestampedName(request.local_file_name));
  }

  // A file an editor still has open is never truncated under it.
  if (Exists(request.local_file) && platform::IsDocumentHeld(request.local_file, nullptr)) return fail(kBeingEdited);
  // O_NOFOLLOW refuses a symbolic link in the file's place instead of truncating its target; the
  // mode applies only to a newly created file.
  const int fd = ::open(request.local_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: file:%s, fopen failed", kEditThread, request.local_file.c_str());
    return fail(kBeingEdited);
  }
  (void)::fchmod(fd, 0600);  // a leftover keeps no other mode
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s download_uri:%s\n", kEditThread, request.uri.c_str());
  const WebTransferResult result = DownloadToFile(request.download_uri, fd, TransferLimits());
  ::close(fd);
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s download ret %d, error str: %s,code = %d, http_response= %ld", kEditThread,
                result.code, result.error.c_str(), result.info_code, result.status);
  if (result.too_large) {
    RemoveDocumentFiles(request);
    return fail(kDownloadFailed);
  }
  if (!result.ok()) {
    RemoveDocumentFiles(request);
    return fail(kNotGenerated);
  }
  const int64_t size = util::GetLocalFileSize(request.local_file);
  // The size must match exactly. With -1 a non-empty file passes and 0 bytes fail, while a stated
  // size of 0 accepts an empty file.
  if (size == request.file_size || (request.file_size == -1 && size != 0)) return Processfile(request, false);
  WriteLevelLog(LOG_LEVEL_WARNING, "%s: file size not match download_filesize:%" PRId64 ", edit_file_data.file_size:%" PRId64,
                kEditThread, size, request.file_size);
  RemoveDocumentFiles(request);
  fail(kDownloadFailed);
}

// Runs on the document thread, which waits for the answer. Yes overwrites the leftover, No goes on
// with it, Cancel ends the request and leaves the files alone.
WebQuestionAnswer UIAdaptor::AskLeftoverQuestion(const WebRequest& leftover) {
  std::string text = "在本地找到上次编辑的文件残留:\r\n";
  text += "文件名:" + leftover.local_file_name + "\r\n";
  text += "文件大小:" + std::to_string(leftover.file_size) + "\r\n";
  if (leftover.last_write_time != 0) {
    const time_t when = static_cast<time_t>(leftover.last_write_time);
    struct tm local {};
    if (localtime_r(&when, &local) != nullptr) {
      char line[64];
      std::snprintf(line, sizeof line, "修改时间:%04d年%02d月%02d日 %02d:%02d:%02d\r\n", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
      text += line;
    }
  }
  text += "是否要覆盖?";
  // Without anyone to ask, Cancel is the answer that neither overwrites nor opens the leftover.
  if (!m_web_question_handler) {
    WriteLevelLog(LOG_LEVEL_INFO, "%s: no question seam: the leftover question is answered Cancel",
                  "uiadaptor::UIAdaptor::AskLeftoverQuestion");
    return WebQuestionAnswer::kCancel;
  }
  return m_web_question_handler("提示", text);
}

// Hands the document to a program and passes the request to the second thread. The flag again is
// false just after a download, when the time is noted and the record and backup are written, and
// true for a kept leftover or a retry. It ends with the request queued and the key still marked,
// or with fail.
void UIAdaptor::Processfile(WebRequest& request, bool again) {
  if (!again) {
    int64_t seconds = 0, nanoseconds = 0;
    // Read after the descriptor is closed and before the record is written, because the record
    // stores this time and FinishWebDocument compares with it.
    if (ModificationTime(request.local_file, &seconds, &nanoseconds) && seconds != 0) {
      request.last_write_time = seconds;
      request.last_write_time_ns = nanoseconds;
    }
    if (WriteWebEditFileInfo(request.info_file, request) != 0)
      WriteLevelLog(LOG_LEVEL_WARNING, "%s: %s not written", kProcessfile, request.info_file.c_str());
    int uid = 0;
    std::string user, password, oa_url;
    if (WebAccount(request.cid, &user, &password, &oa_url, &uid))
      ZipDirectory(request.local_file, m_ptr_background_thread_util->GetWebFileDownloadBackupPath(uid) + "/" +
                                           MakeTimestampedName(request.local_file_name));
  }
  const std::string ext = LowerExtension(request.local_file_name);
  const auto fail = [&](const char* message) {
    RemoveDocumentFiles(request);
    Reply(request.cid, 2, message);
    RemoveEditingFile(request.file_md5);
  };
  if (ext.empty()) return fail(kCannotOpenNoExt);
  // A downloaded program or script is never run.
  if (COvUtils::IsExecutableFile(platform::Utf8ToWide(request.local_file))) return fail(kCannotOpen);

  const bool sheet = IsSpreadsheet(ext) && m_excel_state != 0 && m_excel_printing.load();
  // Command 11 opens a document and so does not take the sheet-printing way; for the others, a
  // false from PrintExcelBefore falls through to the ordinary hand-over.
  if (request.cmdid != 11 && sheet && !m_excel_path.empty()) {
    WriteLevelLog(LOG_LEVEL_DEBUG, "%s PrintExcelBefore: file:%s ", kProcessfile, request.local_file.c_str());
    if (PrintExcelBefore(request)) {
      request.start_tick = static_cast<uint32_t>(platform::TickMillis());
      // The queue gets its own copy, which the second thread may take at once; only the local copy
      // is read below.
      PostWebEndEditRequest(request);
      (void)Websocket::AsyncSendMsg(request.cid, 13, "");
      return;
    }
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s use default print way: file:%s ", kProcessfile, request.local_file.c_str());
  const char* verb = request.cmdid == 14 ? "print" : "open";
  const std::string& command =
      request.cmdid == 14 ? m_web_task_settings.print_command : m_web_task_settings.open_command;
  const std::vector<std::string> argv = platform::CommandWithArgument(command, request.local_file);
  bool no_application = false;
  std::unique_ptr<platform::DocumentLaunch> launch;
  int rc = -ENOENT;
  if (!argv.empty()) {
    // Without a slash rfind gives npos, and npos + 1 is 0, so "lp" stays whole, while
    // "/usr/bin/xdg-open" gives "xdg-open".
    const std::string program = argv[0].substr(argv[0].rfind('/') + 1);
    if (program == "xdg-open" && platform::HasDefaultApplication(request.local_file) == 0) no_application = true;
    else rc = platform::DocumentLaunch::Start(argv, &launch);
  }
  int status = 0;
  // A program that runs on past the grace time or exits with 0 counts as having taken the
  // document. A non-zero exit within it is a failure: 3 means no application, 4 only that the
  // document could not be opened.
  if (rc == 0 && launch->WaitExit(kLaunchGraceMs, &status) && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    rc = -ECANCELED;
    no_application = WEXITSTATUS(status) == kOpenerNoHandlerStatus;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s ShellExecuteExA: file:%s verb:%s\n", kProcessfile, request.local_file.c_str(), verb);
  if (rc == 0 && !no_application) {
    request.launch = std::move(launch);
    request.start_tick = static_cast<uint32_t>(platform::TickMillis());
    request.state = kWebStateWatch;
    PostWebEndEditRequest(request);
    (void)Websocket::AsyncSendMsg(request.cid, 13, "");
    return;
  }
  if (no_application && request.cmdid != 11 && IsSpreadsheet(ext) && m_excel_state != 0 &&
      !m_excel_printing.load()) {
    // The flag is set before the retry, so the second pass cannot enter this branch again and the
    // recursion ends after one step.
    m_excel_printing.store(true);
    return Processfile(request, true);
  }
  WriteLevelLog(LOG_LEVEL_WARNING, "%s: %s could not be handed over (%s)", kProcessfile, request.local_file.c_str(),
                no_application ? "no application" : std::strerror(rc == -ECANCELED ? ECANCELED : -rc));
  fail(no_application ? kNoApplication : kCannotOpen);
}

// Only creates the printer; connecting and printing happen step by step on the second thread. The
// sleeps hold the first thread, so requests behind this one wait as well.
bool UIAdaptor::PrintExcelBefore(WebRequest& request) {
  if (m_excel_path.empty()) {
    request.sheet_printer.reset();
    return false;
  }
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s cmd:\"%s\" \r\n para:%s", "uiadaptor::UIAdaptor::PrintExcelBefore",
                m_excel_path.c_str(), " /e ");
  std::unique_ptr<SpreadsheetPrinter> printer =
      m_sheet_printer_factory ? m_sheet_printer_factory() : MakeCommandSpreadsheetPrinter(m_excel_path);
  if (!printer) {
    Sleep(1500);
    return false;
  }
  request.sheet_printer = std::move(printer);
  Sleep(1000);
  request.state = kWebStateExcelStarted;
  return true;
}

// ---- the second document thread ----

bool UIAdaptor::PrintExcelByDde(WebRequest& request) {
  SpreadsheetPrinter* printer = request.sheet_printer.get();
  if (printer == nullptr) {
    request.state = kWebStateExcelFailed;
    return false;
  }
  // Each call takes at most one step, and the order is not that of the numbers: started 2,
  // connected 4, opened 3, print asked 5, quit asked 6, done 7. The caller ignores the result and
  // reads the state.
  switch (request.state) {
    case kWebStateExcelStarted:
      switch (printer->Connect()) {
        case SpreadsheetPrinter::Connection::kFailed:
          Sleep(1500);
          request.state = kWebStateExcelFailed;
          return false;
        case SpreadsheetPrinter::Connection::kNotYet:
          Sleep(1500);
          return false;
        case SpreadsheetPrinter::Connection::kConnected:
          request.state = kWebStateExcelConnected;
          Sleep(500);
          return true;
      }
      return false;
    case kWebStateExcelConnected:
      // A refused open leaves the state as it is and is repeated in the next round.
      if (!printer->ExecuteOpen(request.local_file)) return false;
      request.state = kWebStateExcelOpened;
      return false;
    case kWebStateExcelOpened:
      (void)printer->Print();
      request.state = kWebStateExcelPrintAsked;
      return true;
    case kWebStateExcelPrintAsked:
      (void)printer->Quit();
      request.state = kWebStateExcelQuitAsked;
      return true;
    case kWebStateExcelQuitAsked:
      request.state = kWebStateExcelDone;
      printer->Disconnect();
      return true;
    case kWebStateExcelDone:
      return true;
    default:
      request.state = kWebStateExcelFailed;
      return false;
  }
}

void UIAdaptor::ProcessWebEndEditFIleThread() {
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread started", kEndEditThread);
  while (!WebTasksStopping()) {
    WebRequest request;
    bool have = false;
    {
      std::lock_guard<std::mutex> hold(m_web_end_edit_queue_mutex);
      if (!m_web_end_edit_queue.empty()) {
        request = std::move(m_web_end_edit_queue.front());
        m_web_end_edit_queue.pop_front();
        have = true;
      }
    }
    if (!have) {
      Sleep(100);
      continue;
    }
    bool put_back = false;
    try {
      put_back = HandleEndEditRequest(request);
    } catch (const std::exception& e) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s %s", kEndEditThread, e.what());
    } catch (...) {
      WriteLevelLog(LOG_LEVEL_ERROR, "Exception:,fun:%s", kEndEditThread);
    }
    // The request goes to the back of the queue, so documents take turns. The sleep follows each
    // put-back: with five watched documents each one is looked at about every 500 ms, and its 30
    // free checks take some 15 seconds.
    if (put_back) {
      PostWebEndEditRequest(request);
      Sleep(100);
    }
  }
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s thread end", kEndEditThread);
}

// True asks the thread to put the request back for another round; false means it is finished, with
// its reply sent and its key released.
bool UIAdaptor::HandleEndEditRequest(WebRequest& request) {
  const auto print_failed = [&] {
    RemoveDocumentFiles(request);
    Reply(request.cid, 2, kPrintFailed);
    RemoveEditingFile(request.file_md5);
  };
  switch (request.state) {
    case kWebStateWatch: {
      // One sighting of a holder restarts the count and lifts the minimum watch time for good, as
      // seen_locked is not cleared again.
      if (platform::IsDocumentHeld(request.local_file, request.launch.get())) {
        request.free_checks = 0;
        request.seen_locked = true;
        return true;
      }
      if (request.free_checks < kFreeChecksToFinish) {
        ++request.free_checks;
        return true;
      }
      // Both ticks are 32 bits wide, so the difference stays right across the wrap: start
      // 4294967000 and now 704 give 1000 ms.
      const uint64_t elapsed = static_cast<uint32_t>(platform::TickMillis()) - request.start_tick;
      // A slow program may not have opened the file yet. With the default of 20000 ms a document
      // not seen held is watched at least that long, and each early attempt starts a new run of 30
      // free checks.
      if (!request.seen_locked && static_cast<int64_t>(elapsed) < m_web_task_settings.unheld_finish_ms) {
        request.free_checks = 0;
        return true;
      }
      request.launch.reset();
      FinishWebDocument(request);
      return false;
    }
    case kWebStateExcelFailed:
      print_failed();
      return false;
    case kWebStateExcelDone:
      FinishWebDocument(request);
      return false;
    default:
      (void)PrintExcelByDde(request);
      if (request.state == kWebStateExcelDone) {
        FinishWebDocument(request);
        return false;
      }
      if (request.state == kWebStateExcelFailed) {
        print_failed();
        return false;
      }
      return true;
  }
}

// Command 14 only printed, so its files go without a comparison. Otherwise the modification time
// decides between an upload and removal. The key is released last in both cases, so the first
// thread cannot begin the same document while its files are being sent or removed.
void UIAdaptor::FinishWebDocument(WebRequest& request) {
  request.sheet_printer.reset();
  if (request.cmdid == 14) {
    RemoveDocumentFiles(request);
    Reply(request.cid, 1, kPrinted);
  } else {
    int64_t seconds = 0, nanoseconds = 0;
    const bool readable = ModificationTime(request.local_file, &seconds, &nanoseconds);
    // To the nanosecond where the download's time is known, so that an edit
    // within the same second still counts.
    const bool changed = readable && seconds != 0 && request.last_write_time != 0 &&
                         (request.last_write_time_ns != 0 ? nanoseconds != request.last_write_time_ns
                                                          : seconds != request.last_write_time);
    // A different time counts even if it is older. Downloaded at 100.2 s and saved at 100.9 s is a
    // change by nanoseconds; for a leftover only whole seconds are compared.
    if (changed) {
      UploadWebDocument(request);
    } else {
      RemoveDocumentFiles(request);
      Reply(request.cid, 3, kNoUpdate);
    }
  }
  RemoveEditingFile(request.file_md5);
}

// Each failing return leaves the files and the record in place, so the edit is not lost: the next
// request for the document can find a leftover and ask. Only a successful upload removes them.
void UIAdaptor::UploadWebDocument(WebRequest& request) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the thread.
  const int fd = ::open(request.local_file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: file:%s, fopen failed", kEndEditThread, request.local_file.c_str());
    return Reply(request.cid, 2, kOpenFailed);
  }
  // Measured on the open descriptor that is also uploaded, so the size belongs to the same file
  // even if the path is replaced meanwhile.
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: file:%s, fseek failed", kEndEditThread, request.local_file.c_str());
    ::close(fd);
    return Reply(request.cid, 2, kSizeFailed);
  }
  request.file_size = static_cast<int64_t>(end);
  std::string user, password, oa_url;
  int uid = 0;
  if (!WebAccount(request.cid, &user, &password, &oa_url, &uid)) {
    ::close(fd);
    return Reply(request.cid, 2, kUpdateFailed);
  }
  // Without a match both pointers are null and the upload goes out without user and password
  // lines.
  const bool trusted = IsCredentialOrigin(request.upload_uri, oa_url, m_web_task_settings.credential_origins);
  std::vector<std::string> headers;
  if (!BuildUploadHeaders(request, trusted ? &user : nullptr, trusted ? &password : nullptr, &headers)) {
    ::close(fd);
    return Reply(request.cid, 2, kUpdateFailed);
  }
  const WebTransferResult result = UploadFile(request.upload_uri, headers, fd, request.file_size, TransferLimits());
  ::close(fd);
  WriteLevelLog(LOG_LEVEL_INFO, "fun:%s upload ret %d, error str: %s,code = %d, http_response= %ld", kEndEditThread,
                result.code, result.error.c_str(), result.info_code, result.status);
  if (result.left_origin)
    WriteLevelLog(LOG_LEVEL_WARNING, "%s: the upload was redirected to another origin: not followed", kEndEditThread);
  // A redirect to another origin was not followed, so it counts as a failure even if the transfer
  // itself ended well.
  if (!result.ok() || result.left_origin) return Reply(request.cid, 2, kUpdateFailed);
  ZipDirectory(request.local_file, m_ptr_background_thread_util->GetWebFileUploadBackupPath(uid) + "/" +
                                       MakeTimestampedName(request.local_file_name));
  RemoveDocumentFiles(request);
  Reply(request.cid, 1, "");
}

}  // namespace uiadaptor
