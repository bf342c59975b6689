// orvane-cli --facade: the file-transfer tasks as the chat windows drive
// them: tasks, send-file, accept, cancel, offline and close-all, and the rows
// of the transfer lists as the manager lines print them.
#include "facade_transfers.h"

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_commands.h"
#include "common/ov_utils.h"
#include "facade/new_file_task.h"
#include "facade/ov_api.h"
#include "facade/session_data_store.h"
#include "facade/session_keys.h"
#include "facade_session.h"
#include "platform/clock.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

std::string Narrow(const std::wstring& text) { return platform::WideToUtf8(text); }
std::wstring Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// Shared by the `tasks` list and by the result of a newly started task, so both print a task in
// the same shape.
Json::Value DescribeTask(const FileTransferTask& task) {
  const MessageDataItem& d = task.data;
  Json::Value out;
  out["key"] = Narrow(task.key);
  out["task"] = Narrow(task.task_id);
  out["sid"] = static_cast<Json::Int64>(d.content.id);
  out["type"] = d.content.session_type;
  out["direction"] = d.direction;
  out["way"] = d.way;
  out["state"] = d.state;
  out["done"] = static_cast<Json::UInt64>(d.done);
  out["total"] = static_cast<Json::UInt64>(d.total_size);
  out["speed"] = static_cast<Json::UInt64>(d.speed);
  out["file"] = Narrow(d.content.file_id);
  out["path"] = Narrow(d.content.local_path);
  return out;
}

// The key of a task named by its key or by its task id.
bool ResolveTask(COvAPI& api, const std::string& name, std::wstring* key, FileTransferTask* task) {
  const std::wstring text = Wide(name);
  // The key is tried first, so a name that is one task's key and another's id means the key. The
  // caller gets the key in either case, because the operations on a task take a key.
  if (api.GetFileTransferTask(text, *task)) {
    *key = text;
    return true;
  }
  // The second lookup needs the key found by the first, and the result is false if the task has
  // gone in between.
  return api.GetFileTransferKeyByTaskId(text, *key) && api.GetFileTransferTask(*key, *task);
}

// The common answer of the commands that name a task, given when ResolveTask finds neither a key
// nor a task id.
Outcome NoTask(const std::string& name) {
  Outcome out;
  out.code = -1;
  out.fields["error"] = "no task " + name;
  return out;
}

// A new task as a chat window builds it (state 1, status 5, the start tick),
// keyed by its session, direction and file id.
FileTransferTask NewFileTask(int64_t id, int type, int direction, int way, int sender, const std::wstring& file_id,
                             const std::string& path, uint64_t size) {
  return MakeNewFileTask(id, type, direction, way, sender, file_id, Wide(path), size);
}

// Adds the task, started at once; its stored form, or `refused` as the error.
void StartNewTask(COvAPI& api, const FileTransferTask& task, const char* refused, Outcome* out) {
  // The error text comes from the caller because a refusal means something different to each: a
  // send could not start, while a receive most likely has its key in use.
  if (!api.FileTransferTaskManager().AddTask(task, true)) {
    out->code = -1;
    out->fields["error"] = refused;
    return;
  }
  // Read back from the manager instead of printing the caller's copy, since starting may have
  // changed it. If the task has already gone, the field is left out and the outcome's code is not
  // touched.
  FileTransferTask stored;
  if (api.GetFileTransferTask(task.key, stored)) out->fields["task"] = DescribeTask(stored);
}

// Like the other commands here, it works in two steps: the words are checked now and a bad one is
// refused, while the returned function does the work later. That function outlives this call and
// the request, so it captures its values by copy.
FacadePrepared PrepareTasks(const Request& request) {
  if (request.args.size() > 1) return FacadeRefuse("too many words: tasks [SID|@UID]");
  int64_t id = 0;
  int type = 0;
  const bool one = request.args.size() == 1;
  if (one && !ParseSessionRef(request.args[0], &id, &type))
    return FacadeRefuse("'" + request.args[0] + "' is no SID, @UID or TYPE_ID");
  return FacadeRun([one, id, type](FacadeContext&) {
    auto& manager = COvAPI::GetInstance().FileTransferTaskManager();
    std::vector<FileTransferTask> tasks;
    if (one) {
      (void)manager.GetSessionTasks(id, type, tasks);
    } else {
      (void)manager.GetAllTasks(tasks);
    }
    Outcome out;
    // With no tasks the loop adds nothing and the result is an empty array; the return values of
    // the two queries above are ignored for that reason.
    Json::Value list(Json::arrayValue);
    for (const FileTransferTask& task : tasks) list.append(DescribeTask(task));
    out.fields["tasks"] = list;
    return out;
  });
}

// As a chat window sends a file: a new file message (its key numbered by the
// business layer after the session's last one) carried by a new task that
// starts at once.
FacadePrepared PrepareSendFile(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID", "PATH"}, {}, {"--direct"}, &args, &why)) return FacadeRefuse(why);
  int64_t id = 0;
  int type = 0;
  if (!ParseSessionRef(args.positional[0], &id, &type))
    return FacadeRefuse("'" + args.positional[0] + "' is no SID, @UID or TYPE_ID");
  const bool direct = args.Has("--direct");
  // A direct transfer has a single peer, so a group session is refused here, before a job is made.
  if (direct && type != SESSION_TYPE_TWO_PERSON) return FacadeRefuse("--direct sends to one person: @UID");
  // Resolved while the command is prepared, so the job later works with the same path that is
  // checked here.
  const std::string path = AbsolutePath(args.positional[1]);
  std::error_code ec;
  // The error_code form does not throw; a missing path, a folder or one that cannot be examined is
  // refused alike.
  if (!std::filesystem::is_regular_file(path, ec)) return FacadeRefuse("PATH " + args.positional[1] + ": no such file");
  return FacadeRun([id, type, direct, path](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    // Checked when the job runs and not while it is prepared, because sign-in may change in
    // between. A uid of 0 or less counts as nobody signed in.
    const int own = api.GetOwnUid();
    if (!api.HasAdaptor() || own <= 0) {
      out.code = -1;
      out.fields["error"] = "sign in first";
      return out;
    }
    std::error_code ec;
    // The file can vanish or change after the check made during preparation, so its size is taken
    // now and a failure ends the job with the system's message.
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
      out.code = -1;
      out.fields["error"] = "cannot measure " + path + ": " + ec.message();
      return out;
    }
    const uint64_t limit = 1073741824ull;  // the adaptor's upload limit
    // A file of exactly 1073741824 bytes (1024 * 1024 * 1024) passes and one byte more is refused.
    // Direct sends do not go through the upload, so the limit does not apply to them.
    if (!direct && size > limit) {
      out.code = kUsage;
      out.fields["error"] = "the file is larger than " + std::to_string(limit) + " bytes, the most a user may upload";
      return out;
    }
    // The session is opened first when it has no data yet.
    std::shared_ptr<CSessionData> data;
    // The window is marked open just for a session that had no data; for one found here its window
    // state is left as it is.
    if (!SessionDataStore::GetInstance().Find(id, type, data)) {
      (void)SessionDataStore::GetInstance().GetOrCreate(id, type);
      OpenFacadeSessionWindow(id, type);
    }
    // Each send gets a fresh id as its file id. The task's key is made from session, direction and
    // file id, so sending the same file twice gives two separate tasks.
    const FileTransferTask task =
        NewFileTask(id, type, FILE_DIRECTION_SEND, direct ? FILE_WAY_DIRECT : FILE_WAY_OBJECT_STORE, own,
                    COvUtils::CreateUuid(L"", true), path, size);
    StartNewTask(api, task, "the task could not be started", &out);
    return out;
  });
}

// As a chat window downloads a file card: a receiving task through the
// object store for the stored message ID:SEQ of the session, started at once.
// An existing file at PATH is replaced, as answering the overwrite question
// yes does.
FacadePrepared PrepareReceiveFile(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID", "ID:SEQ", "URL", "PATH", "SIZE"}, {}, &args, &why))
    return FacadeRefuse(why);
  int64_t id = 0;
  int type = 0;
  if (!ParseSessionRef(args.positional[0], &id, &type))
    return FacadeRefuse("'" + args.positional[0] + "' is no SID, @UID or TYPE_ID");
  long long msg_id = 0, seq = 0, size = 0;
  if (!ParseKey(args.positional[1], "ID:SEQ", &msg_id, &seq, &why)) return FacadeRefuse(why);
  // A size of 0 is refused; the number given here becomes the task's total, as no file exists yet
  // to measure.
  if (!ParseWholeNumber(args.positional[4], 1, LLONG_MAX, "SIZE", &size, &why)) return FacadeRefuse(why);
  const std::string url = args.positional[2];
  const std::string path = AbsolutePath(args.positional[3]);
  if (path.empty() || path.back() == '/') return FacadeRefuse("PATH names a file, not a folder");
  return FacadeRun([id, type, msg_id, seq, size, url, path](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    const int own = api.GetOwnUid();
    if (!api.HasAdaptor() || own <= 0) {
      out.code = -1;
      out.fields["error"] = "sign in first";
      return out;
    }
    std::error_code ec;
    // The error_code forms keep a file-system failure from throwing out of the job; what they
    // report does not stop it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (std::filesystem::is_regular_file(path, ec)) std::filesystem::remove(path, ec);
    // The URL takes the place of the file id and so becomes part of the key. A second receive of
    // the same URL in the same session has the same key, which is what the refusal text below is
    // about.
    FileTransferTask task = NewFileTask(id, type, FILE_DIRECTION_RECEIVE, FILE_WAY_OBJECT_STORE,
                                        own,  // the messages are stored under the signed-in user
                                        Wide(url), path, static_cast<uint64_t>(size));
    // Ties the task to the stored message ID:SEQ; NewFileTask has no parameters for these two, so
    // they are set before the task is added.
    task.data.msg_id = static_cast<int>(msg_id);
    task.data.unsent_seq = static_cast<int>(seq);
    StartNewTask(api, task, "the file is being received already", &out);
    return out;
  });
}

// As the chat window accepts an offer: the target path, state 2, the task's
// item replaced, the task started.
FacadePrepared PrepareAccept(const Request& request) {
  if (request.args.empty()) return FacadeRefuse("missing TASKID");
  if (request.args.size() > 2) return FacadeRefuse("too many words: accept TASKID [PATH]");
  const std::string name = request.args[0];
  const std::string given = request.args.size() == 2 ? request.args[1] : std::string();
  // No PATH, or one ending in '/', means a folder, and the file name then comes from the offer.
  // "in/" is a folder, "in/a.txt" a target file.
  const bool folder_form = given.empty() || given.back() == '/';
  // The slash is put back after AbsolutePath so the text still reads as a folder. An absent PATH
  // stays empty, since its folder is looked up when the job runs.
  const std::string target_given = given.empty() ? given : (folder_form ? AbsolutePath(given) + "/" : AbsolutePath(given));
  return FacadeRun([name, folder_form, target_given](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    std::wstring key;
    FileTransferTask task;
    if (!ResolveTask(api, name, &key, &task)) return NoTask(name);
    Outcome out;
    // Just a receiving task that still waits can be accepted. Accepting moves the state on to
    // FILE_STATE_CONNECTED, so a second `accept` of the same task ends here.
    if (task.data.direction != FILE_DIRECTION_RECEIVE || task.data.state != FILE_STATE_WAITING) {
      out.code = -1;
      out.fields["error"] = "the task is no offer waiting for an answer";
      return out;
    }
    std::string target = target_given;
    if (folder_form) {
      // The received-file folder is asked for at this point because it is known after sign-in; an
      // empty answer ends the job.
      std::string folder = target_given.empty() ? Narrow(api.GetPath(COvAPI::PATH_RECEIVED_FILES)) : target_given;
      if (folder.empty()) {
        out.code = -1;
        out.fields["error"] = "no received-file folder: sign in first";
        return out;
      }
      // The item's name was mapped to one safe name when the offer came.
      const std::string mapped = std::filesystem::path(Narrow(task.data.content.local_path)).filename().string();
      // filename() is empty for a path ending in '/', and "." or ".." would make the target a
      // folder instead of a file in it.
      if (mapped.empty() || mapped == "." || mapped == "..") {
        out.code = -1;
        out.fields["error"] = "the offer has no usable file name";
        return out;
      }
      // The looked-up folder may come without a final slash while a given one has it: "/r" and
      // "/r/" both lead to "/r/a.txt" for the name "a.txt".
      if (folder.back() != '/') folder += "/";
      target = folder + mapped;
    }
    std::error_code ec;
    // Done for both forms, so a PATH in a folder that does not exist yet has its parents made
    // first.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
    // An existing file is replaced, as answering the overwrite question yes.
    if (std::filesystem::is_regular_file(target, ec)) std::filesystem::remove(target, ec);
    // Works on a copy, so the offer's other fields, such as sender, size and file id, go back
    // unchanged with the new path and state.
    MessageDataItem d = task.data;
    d.content.local_path = Wide(target);
    d.state = FILE_STATE_CONNECTED;
    // The order matters: the task must hold the chosen path before it starts. If the update fails,
    // || stops there and the start is not tried.
    if (!api.UpdateFileTransferTask(key, d, true) || !api.StartFileTransferTask(key)) {
      out.code = -1;
      out.fields["error"] = "the task could not be started";
      return out;
    }
    // Prints the key even when the task was named by its id, so later commands can use it.
    out.fields["key"] = Narrow(key);
    out.fields["path"] = target;
    return out;
  });
}

// cancel KEY | offline KEY: the task named by its key (or task id).
FacadePrepared PrepareTaskOperation(const Request& request, bool offline) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"KEY"}, {}, &args, &why)) return FacadeRefuse(why);
  // The name is looked up when the job runs, because tasks may come and go between preparing and
  // running.
  const std::string name = args.positional[0];
  return FacadeRun([name, offline](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    std::wstring key;
    FileTransferTask task;
    if (!ResolveTask(api, name, &key, &task)) return NoTask(name);
    Outcome out;
    // Both calls take the resolved key and answer with a bool, so the code and the fields below
    // serve either command. Turning a transfer names the object store as its new way.
    const bool done = offline ? api.TurnFileTransferToOffline(key, FILE_WAY_OBJECT_STORE)
                              : api.CancelFileTransferTask(key);
    out.code = done ? 0 : -1;
    out.fields["key"] = Narrow(key);
    if (!done) out.fields["error"] = offline ? "the transfer was not turned" : "the transfer was not cancelled";
    return out;
  });
}

// The command table takes functions with a Request alone, so these two wrappers fix the `offline`
// flag.
FacadePrepared PrepareCancel(const Request& request) { return PrepareTaskOperation(request, false); }
FacadePrepared PrepareOffline(const Request& request) { return PrepareTaskOperation(request, true); }

FacadePrepared PrepareCloseAll(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext&) {
    Outcome out;
    // One result stands for the whole set: a false gives -1 without saying which transfer was
    // meant.
    out.code = COvAPI::GetInstance().CloseAllFileTransferTask() ? 0 : -1;
    return out;
  });
}

}  // namespace

// Used outside this file by PrintManagerCall for the rows of an UpdateTransferList call, which is
// why it stands outside the unnamed namespace.
Json::Value DescribeTransferRow(const FileTransferListItem& row) {
  Json::Value out;
  out["task"] = Narrow(row.task_id);
  out["icon"] = Narrow(row.icon);
  out["direction_icon"] = Narrow(row.direction_icon);
  out["title"] = Narrow(row.title);
  out["path"] = Narrow(row.local_path);
  out["status"] = Narrow(row.status);
  out["progress"] = row.progress;
  // Created as an array so that a row without buttons prints [] and not null.
  Json::Value buttons(Json::arrayValue);
  for (const FileTransferListButton& b : row.buttons) {
    Json::Value button;
    button["caption"] = Narrow(b.caption);
    button["command"] = Narrow(b.command);
    buttons.append(button);
  }
  out["buttons"] = buttons;
  out["operation"] = row.operation;
  return out;
}

// The Prepare functions above have internal linkage and are reached through the pointers in this
// table, so a new command needs an entry here. The usage text is separate from the words each
// function parses; change both together.
std::vector<FacadeCommandSpec> FacadeTransferCommands() {
  return {
      {"tasks", "tasks [SID|@UID]", "the file-transfer tasks (of one session)", false, &PrepareTasks},
      {"send-file", "send-file SID|@UID PATH [--direct]",
       "sends a file as a chat window does: a task started at once (--direct: to the peer itself)", false,
       &PrepareSendFile},
      {"receive-file", "receive-file SID|@UID ID:SEQ URL PATH SIZE",
       "downloads the file of a stored message as a chat window does: a task started at once", false,
       &PrepareReceiveFile},
      {"accept", "accept TASKID [PATH]",
       "takes an offered file: to PATH, or into folder PATH/ or the received-file folder under its name", false,
       &PrepareAccept},
      {"cancel", "cancel KEY", "cancels the transfer of a task (its key or task id)", false, &PrepareCancel},
      {"offline", "offline KEY", "turns a direct send into one through the object store", false, &PrepareOffline},
      {"close-all", "close-all", "cancels every transfer, as signing out does", false, &PrepareCloseAll},
  };
}

}  // namespace cli
