/*
 * Drives COvAPI's start-up and shutdown for the command-line client and turns the calls it makes
 * back into JSON lines. Slot handlers and the recording window manager build a line, print it and
 * post it to EventBoard under a name such as "slot 7". InitFacade reads the stored switches, takes
 * the home store away, calls Init, puts the store back if no adaptor exists, then installs paths,
 * manager and slots. ShutdownFacade brings the home store back after Shutdown. The accept flag,
 * the manager pointer and the store are shared globals, held in atomics or behind a mutex.
 */
#include "facade_session.h"

#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include <json/value.h>

#include "cli_output.h"
#include "facade/ov_api.h"
#include "facade/recording_session_wnd_manager.h"
#include "facade/session_data_store.h"
#include "facade_board.h"
#include "facade_driver.h"
#include "facade_request_commands.h"
#include "facade_rows.h"
#include "facade_transfers.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "store/database_util.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

std::atomic<bool> g_accept_offers{false};
// Null until InitFacade has made the manager, so readers must check it. The object is not freed,
// so a loaded pointer stays valid.
std::atomic<RecordingSessionWndManager*> g_manager{nullptr};
std::mutex g_store_mu;
// Kept beside DatabaseUtil's own instance so that UninstallHomeStore can tell this store from one
// the adaptor has installed since.
std::shared_ptr<util::DatabaseUtil> g_store;  // guarded by g_store_mu

// A stored 0 or 1, else `fallback`.
int StoredSwitch(const char* key, int fallback) {
  std::string value;
  if (!uiadaptor::UIAdaptor::GetConfiguration(value, key)) return fallback;
  // The whole text is compared, so "01" or "true" counts as unset and gives the fallback.
  if (value == "0") return 0;
  if (value == "1") return 1;
  return fallback;
}

// Takes the line by value because it adds its own two fields before printing and posting the same
// object.
void PrintSlot(int slot, Json::Value line) {
  line["event"] = "slot";
  line["slot"] = slot;
  PrintJson(line);
  EventBoard::Instance().Post("slot " + std::to_string(slot), line);
}

// A chat window's messages as printed: local id, state, kind, sender and parts.
Json::Value DescribeMessages(const std::vector<CSessionMessage>& messages) {
  // Made an array explicitly, so that a window without messages prints [] and not null.
  Json::Value list(Json::arrayValue);
  for (const CSessionMessage& m : messages) {
    Json::Value v(Json::objectValue);
    v["local"] = platform::WideToUtf8(m.marks.local_id);
    v["msgid"] = m.marks.msg_id;
    v["seq"] = m.marks.unsent_seq;
    v["state"] = m.marks.status;
    v["kind"] = m.kind;
    v["from"] = static_cast<Json::Int64>(m.sender_uid);
    v["mine"] = m.from_me != 0;
    Json::Value parts(Json::arrayValue);
    for (const CSessionMessagePart& p : m.parts) {
      Json::Value part(Json::objectValue);
      part["kind"] = p.kind;
      part["text"] = platform::WideToUtf8(p.text);
      if (!p.link.empty()) part["link"] = platform::WideToUtf8(p.link);
      parts.append(part);
    }
    v["parts"] = parts;
    list.append(v);
  }
  return list;
}

// Runs as the callback of the recording window manager. The call's name decides which fields are
// printed; a name without a branch of its own lands in the last one and prints its local id.
void PrintManagerCall(const RecordingSessionWndManager::Call& call) {
  Json::Value line(Json::objectValue);
  line["event"] = "manager";
  line["call"] = call.name;
  line["sid"] = static_cast<Json::Int64>(call.session_id);
  line["type"] = call.session_type;
  line["open"] = call.open;
  if (call.name == "AddMessages") {
    line["count"] = static_cast<Json::UInt64>(call.count);
    line["history"] = call.history;
    line["messages"] = DescribeMessages(call.messages);
  } else if (call.name == "UpdateTransferList") {
    line["count"] = static_cast<Json::UInt64>(call.count);
    Json::Value rows(Json::arrayValue);
    for (const FileTransferListItem& row : call.rows) rows.append(DescribeTransferRow(row));
    line["rows"] = rows;
  } else if (call.name == "UpdateImage") {
    line["file"] = platform::WideToUtf8(call.file_id);
    line["path"] = platform::WideToUtf8(call.path);
  } else if (call.name == "HideHistoryButton" || call.name == "RestartWndInit") {
    // the session alone
  } else {
    line["local"] = platform::WideToUtf8(call.local_id);
    if (call.name == "UpdateMessageState") line["state"] = call.state;
    if (call.name == "ModifyCardInfo") line["messages"] = DescribeMessages(call.messages);
  }
  PrintJson(line);
  EventBoard::Instance().Post("manager " + call.name, line);
}

// The slots the application object installs, here printing their calls.
void InstallSlots(COvAPI& api) {
  api.ConnectionStatusHandler.Set([](bool offline) {
    Json::Value line;
    line["offline"] = offline;
    PrintSlot(1, line);
  });
  api.OwnStatusHandler.Set([](int away) {
    Json::Value line;
    line["away"] = away;
    PrintSlot(2, line);
  });
  api.FileTransferRequestHandler.Set([](const MessageDataItem& item) {
    Json::Value line;
    line["way"] = item.way;
    line["state"] = item.state;
    line["key"] = platform::WideToUtf8(
        FileTaskKey(item.content.id, item.content.session_type, item.direction, item.content.file_id).GetText());
    line["sender"] = static_cast<Json::Int64>(item.content.sender_uid);
    line["total"] = static_cast<Json::UInt64>(item.total_size);
    line["path"] = platform::WideToUtf8(item.content.local_path);
    // Read once into a local, so the printed answer and the returned one agree even if the flag
    // changes in between.
    const bool accept = g_accept_offers.load();
    line["answer"] = accept ? 1 : 0;
    PrintSlot(7, line);
    return accept ? 1 : 0;  // with 1 a task waits for `accept`
  });
  // The task manager's rows go to the window manager, as the application's
  // start-up installs them.
  api.FileTransferTaskManager().UiUpdateCallback.Set(
      [&api](int64_t id, int type, const std::vector<FileTransferListItem>& rows) {
        // The manager is looked up at each call and rows are dropped while none is set. The
        // captured reference outlives InstallSlots because it is the COvAPI instance the caller
        // passed in.
        if (ISessionWndManager* manager = api.GetSessionWndManager()) manager->UpdateTransferList(id, type, rows);
      });
  api.ForceLogoutHandler.Set([](const COvUIEvent& event) {
    Json::Value line;
    line["name"] = platform::WideToUtf8(event.name);
    PrintSlot(9, line);
  });
  InstallRowSlots(api);
}

std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// "/h" and "/h/" both give "/h/temp" for the name "temp"; an empty folder gives the bare relative
// name.
std::wstring JoinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return Wide(name);
  return Wide(folder.back() == '/' ? folder + name : folder + "/" + name);
}

}  // namespace

void InstallUpdateProgressSlot(COvAPI& api) {
  api.UpdateProgressHandler.Set([](const MessageDataItem& item) {
    Json::Value line;
    line["state"] = item.state;
    line["done"] = static_cast<Json::UInt64>(item.done);
    line["total"] = static_cast<Json::UInt64>(item.total_size);
    PrintSlot(8, line);
  });
}

// A failed open returns before anything is replaced, so the store installed earlier stays in use.
bool InstallHomeStore(const std::string& home) {
  auto store = std::make_shared<util::DatabaseUtil>();
  store->SetBaseFolder(home);
  if (!store->OpenCommonDatabase()) return false;
  // Both assignments happen under one lock, so UninstallHomeStore cannot see g_store and the
  // instance half changed.
  std::lock_guard<std::mutex> lock(g_store_mu);
  g_store = store;
  util::DatabaseUtil::SetInstance(store);
  return true;
}

void UninstallHomeStore() {
  std::lock_guard<std::mutex> lock(g_store_mu);
  // The instance is cleared just when it is still this store; one installed by the adaptor is left
  // in place.
  if (g_store && util::DatabaseUtil::GetInstance() == g_store) util::DatabaseUtil::SetInstance(nullptr);
  g_store.reset();
}

int FacadeShutdownWaitMs() {
  std::string text;
  if (!uiadaptor::UIAdaptor::GetConfiguration(text, kFacadeShutdownWaitKey)) return kFacadeShutdownWaitDefaultMs;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old ERANGE would make a good value
  // look bad.
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Takes whole decimal numbers from 1 to 3600000: "2500" gives 2500, while "2500ms", "0" and an
  // empty text give the default. The upper bound also keeps the cast to int exact.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value <= 0 || value > 3600000)
    return kFacadeShutdownWaitDefaultMs;
  return static_cast<int>(value);
}

int InitFacade(int id, const std::string& home, FacadeInitOptions options) {
  COvAPI& api = COvAPI::GetInstance();
  // Must come before UninstallHomeStore below, which takes away the store these switches are read
  // from.
  if (options.log < 0) options.log = StoredSwitch("ENABLE_LOGGING", 1);
  if (options.crash_report < 0) options.crash_report = StoredSwitch("ENABLE_WINDOWS_CRASH_EVENT", 0);

  PrintFacadeCall(id, "SetVersionInfo");
  // Read, changed and written back, so the other version fields keep their values.
  OvVersionInfo version = api.GetVersionInfo();
  version.version_id = Wide(options.version);
  api.SetVersionInfo(version);

  // The adaptor installs its own store; a failed Init leaves none.
  UninstallHomeStore();
  PrintFacadeCall(id, "Init");
  // The code is kept for the caller and does not stop the sequence: the calls below run after a
  // failed Init too.
  const int code = api.Init(Wide(home), Wide(options.server), Wide(options.port), options.log != 0,
                            options.crash_report != 0);
  if (!api.HasAdaptor()) (void)InstallHomeStore(home);

  PrintFacadeCall(id, "SetTempPath");
  api.SetTempPath(options.temp.empty() ? JoinPath(home, "temp") : Wide(options.temp));
  PrintFacadeCall(id, "SetAppResourcePath");
  api.SetAppResourcePath(Wide(options.resources));
  PrintFacadeCall(id, "SetEmotionMap");
  api.SetEmotionMap(options.emotions);

  // The application object's part: the window manager, the folders of the
  // default pictures, the preferred company and the slots.
  // Made once and never freed: COvAPI keeps its address to the end.
  static auto* manager = new RecordingSessionWndManager(&PrintManagerCall);
  g_manager.store(manager);
  PrintFacadeCall(id, "SetSessionWndManager");
  api.SetSessionWndManager(manager);
  PrintFacadeCall(id, "SetSessionDataStore");
  api.SetSessionDataStore(&SessionDataStore::GetInstance());
  // The order must match the path constants, which are counted up from PATH_DEFAULT_HEAD_IMAGE:
  // with resources "/r", index +1 is set to "/r/headicon/default_person.ico".
  const char* defaults[] = {"headicon/default.png", "headicon/default_person.ico", "headicon/default_group.ico"};
  for (unsigned i = 0; i < 3; ++i) {
    Json::Value fields;
    fields["index"] = COvAPI::PATH_DEFAULT_HEAD_IMAGE + i;
    PrintFacadeCall(id, "SetPath", fields);
    api.SetPath(COvAPI::PATH_DEFAULT_HEAD_IMAGE + i, JoinPath(options.resources, defaults[i]));
  }
  PrintFacadeCall(id, "SetPreferredCompanyId");
  api.SetPreferredCompanyId(options.company);
  InstallSlots(api);
  return code;
}

void SetAcceptOffers(bool accept) { g_accept_offers.store(accept); }

void OpenFacadeSessionWindow(int64_t session_id, int session_type) {
  if (RecordingSessionWndManager* manager = g_manager.load()) manager->OpenSessionWnd(session_id, session_type);
}

void ShutdownFacade(const std::string& home) {
  // Shutdown comes first; installed earlier, the home store would replace the adaptor's as the
  // instance while the adaptor still runs.
  COvAPI::GetInstance().Shutdown();
  (void)InstallHomeStore(home);
}

// Pairs are added as lines are read, so on false the map may already hold those of earlier lines.
// A code given twice keeps its last picture.
bool ReadEmotionFile(const std::string& path, std::map<std::wstring, std::wstring>* emotions, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read " + path;
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    ++number;
    // getline strips the newline but leaves the '\r' of a CRLF file, which would otherwise end up
    // in the picture name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const size_t gap = line.find_first_of(" \t", start);
    const size_t image = gap == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", gap);
    if (image == std::string::npos) {
      *why = path + ":" + std::to_string(number) + ": a line is \"code image\"";
      return false;
    }
    // The picture runs to the last non-blank, so it may hold spaces. For ":) smile 1.png  " start
    // is 0, gap 2, image 3 and end 13, which gives ":)" and the 11 characters "smile 1.png".
    size_t end = line.find_last_not_of(" \t");
    const std::wstring code = Wide(line.substr(start, gap - start));
    const std::wstring picture = Wide(line.substr(image, end + 1 - image));
    // Both directions, as the application builds the map.
    (*emotions)[code] = picture;
    (*emotions)[picture] = code;
  }
  return true;
}

}  // namespace cli
