/*
 * Turns the client's organisation, session and user records into JSON, for commands that ask and
 * for slots that are called when something changes. Commands parse their words first and then run
 * a job that returns an Outcome; org and sessions share their outcome functions with
 * RunFacadeLoads, which also merges the sessions into the recent-session list. The slot handlers
 * print each event, post it on the EventBoard and bring the same list up to date. That list is the
 * shared state: the slots write it, its listener prints it and "sessions --list" reads it.
 * InstallRowSlots has to run before events can be seen.
 */
#include "facade_rows.h"

#include <climits>
#include <string>

#include "cli_args.h"
#include "cli_output.h"
#include "facade/ov_api.h"
#include "facade/recent_session_list.h"
#include "facade_board.h"
#include "platform/codepage/utf8.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

using platform::WideToUtf8;

// Takes the line by value because it adds the event name and slot number to it. The same object is
// printed and then posted under a name such as "slot 3", so a waiter on the board gets what was
// printed.
void PrintSlot(int slot, Json::Value line) {
  line["event"] = "slot";
  line["slot"] = slot;
  PrintJson(line);
  EventBoard::Instance().Post("slot " + std::to_string(slot), line);
}

Json::Value RowsOf(const std::vector<CRecentSessionItem>& rows) {
  Json::Value list(Json::arrayValue);
  for (const CRecentSessionItem& row : rows) list.append(DescribeRecentRow(row));
  return list;
}

Json::Value RowsOf(const std::vector<OrgNodeItem>& rows) {
  Json::Value list(Json::arrayValue);
  for (const OrgNodeItem& row : rows) list.append(DescribeOrgRow(row));
  return list;
}

// The list's listener of the main window, here printing.
struct ListListener {
  void OnItems(const std::vector<CRecentSessionItem>& items, int flag) {
    Json::Value line(Json::objectValue);
    line["event"] = "listener";
    line["flag"] = flag;
    line["items"] = RowsOf(items);
    PrintJson(line);
    EventBoard::Instance().Post("listener", line);
  }
};

// The list is given this object's address, so it must outlive the installing call; a
// function-local static lasts until the program ends.
ListListener& TheListener() {
  static ListListener listener;
  return listener;
}


// When nobody is signed in, only the code and text from FacadeSignedIn are returned. After a
// request, "full" and "nodes" are filled in even if it failed, so the code must be looked at
// before the rows are trusted.
Outcome OrgOutcome(COvAPI& api) {
  Outcome out;
  if (!FacadeSignedIn(api, out)) return out;
  OrganizationChange change;
  out.code = api.GetOrganizationByCidList(change);
  if (out.code != 0) out.fields["error"] = "the organisation could not be fetched (see the log)";
  out.fields["full"] = change.full;
  out.fields["nodes"] = RowsOf(change.nodes);
  return out;
}

// Hands the rows back through `items` as well as in the outcome, so that RunFacadeLoads can merge
// what was printed. Without a sign-in `items` is left as it was. The code of GetLatestSessions is
// passed on unchanged and gets no error text.
Outcome SessionsOutcome(COvAPI& api, std::vector<CRecentSessionItem>* items) {
  Outcome out;
  if (!FacadeSignedIn(api, out)) return out;
  out.code = api.GetLatestSessions(*items, api.GetOwnUid());
  out.fields["sessions"] = RowsOf(*items);
  return out;
}

FacadePrepared PrepareOrg(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return FacadeRefuse(why);
  return FacadeRun([](FacadeContext&) { return OrgOutcome(COvAPI::GetInstance()); });
}

FacadePrepared PrepareSessions(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, {"--list"}, &args, &why)) return FacadeRefuse(why);
  const bool list = args.Has("--list");
  return FacadeRun([list](FacadeContext&) {
    // The list is held in memory, so this branch asks for neither a started client nor a sign-in.
    if (list) {
      CRecentSessionList& rows = CRecentSessionList::GetInstance();
      Outcome out;
      out.fields["sessions"] = RowsOf(rows.GetSnapshot());
      out.fields["unread"] = rows.HasUnread();
      return out;
    }
    // These rows are printed and dropped; unlike RunFacadeLoads, the command does not merge them
    // into the recent-session list.
    std::vector<CRecentSessionItem> items;
    return SessionsOutcome(COvAPI::GetInstance(), &items);
  });
}

// The default differs by caller: 1 for user, 3 for user-status.
bool ParseMode(ParsedArgs& args, long long fallback, long long* mode, std::string* why) {
  *mode = fallback;
  return !args.Has("--mode") || ParseWholeNumber(args.options["--mode"], 1, 3, "--mode", mode, why);
}

FacadePrepared PrepareUser(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"UID"}, {"--cid", "--mode"}, &args, &why)) return FacadeRefuse(why);
  // A cid of -1 means that --cid was not given; 0 cannot serve for that, because the option
  // accepts it.
  long long uid = 0, cid = -1, mode = 1;
  if (!ParseWholeNumber(args.positional[0], 1, INT_MAX, "UID", &uid, &why)) return FacadeRefuse(why);
  if (args.Has("--cid") && !ParseWholeNumber(args.options["--cid"], 0, INT_MAX, "--cid", &cid, &why))
    return FacadeRefuse(why);
  if (!ParseMode(args, 1, &mode, &why)) return FacadeRefuse(why);
  return FacadeRun([uid, cid, mode](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    // Mode 1 looks only in the contact cache and so goes without a sign-in. For the other modes
    // this check also comes before GetCurrentCompanyId is asked below.
    if (mode != 1 && !FacadeSignedIn(api, out)) return out;
    // A typed --cid wins in each mode: --cid 5 gives 5. Without it, mode 1 passes -1 and modes 2
    // and 3 pass the current company's id.
    const int64_t company = cid >= 0 ? cid : (mode == 1 ? -1 : api.GetCurrentCompanyId());
    UserInfoItem user;
    if (!api.GetUserInfo(uid, company, user, static_cast<int>(mode))) {
      out.code = -1;
      out.fields["error"] = mode == 1 ? "not in the contact cache (try --mode 3)" : "no such user";
      return out;
    }
    out.fields["user"] = DescribeUser(user);
    return out;
  });
}

FacadePrepared PrepareUserStatus(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"UID"}, {"--mode"}, &args, &why)) return FacadeRefuse(why);
  long long uid = 0, mode = 3;
  if (!ParseWholeNumber(args.positional[0], 1, INT_MAX, "UID", &uid, &why)) return FacadeRefuse(why);
  if (!ParseMode(args, 3, &mode, &why)) return FacadeRefuse(why);
  // ParseMode lets 1 to 3 through for both commands, so 2 has to be refused here.
  if (mode == 2) return FacadeRefuse("--mode is 1 (the contact cache) or 3 (the server)");
  return FacadeRun([uid, mode](FacadeContext&) {
    COvAPI& api = COvAPI::GetInstance();
    Outcome out;
    if (mode == 3 && !FacadeSignedIn(api, out)) return out;
    int status = 0, device = 0;
    if (!api.GetUserStatus(uid, status, device, static_cast<int>(mode))) {
      out.code = -1;
      out.fields["error"] = mode == 1 ? "no status in the contact cache" : "the status request failed";
      return out;
    }
    out.fields["uid"] = static_cast<Json::Int64>(uid);
    out.fields["status"] = status;
    out.fields["device"] = device;
    return out;
  });
}

}  // namespace

// Writes to `out` only when it returns false, so a caller can go on filling the same Outcome after
// true. The adaptor is tested first; otherwise a client that was not started could be reported as
// merely not signed in. An own uid of 0 or below counts as signed out.
bool FacadeSignedIn(COvAPI& api, Outcome& out) {
  if (!api.HasAdaptor()) {
    out.code = -1000;
    out.fields["error"] = "the client is not started: init first";
    return false;
  }
  if (api.GetOwnUid() <= 0) {
    out.code = -996;
    out.fields["error"] = "not signed in: login first";
    return false;
  }
  return true;
}

Json::Value DescribeOrgRow(const OrgNodeItem& row) {
  Json::Value v(Json::objectValue);
  v["id"] = WideToUtf8(row.id);
  v["index"] = WideToUtf8(row.node_index);
  v["parent"] = WideToUtf8(row.parent_index);
  v["type"] = row.type;
  v["company"] = row.company_flag;
  v["name"] = WideToUtf8(row.name);
  v["icon"] = WideToUtf8(row.icon);
  v["update_time"] = Json::Value(static_cast<Json::Int64>(row.update_time));
  return v;
}

// The "icons" array and the text fields are present even when empty, so a reader need not test for
// missing keys. "time" is written as an unsigned 64-bit number, unlike the signed "update_time" of
// an organisation row.
Json::Value DescribeRecentRow(const CRecentSessionItem& row) {
  Json::Value v(Json::objectValue);
  v["key"] = WideToUtf8(row.key);
  v["state"] = row.state;
  v["title"] = WideToUtf8(row.title);
  v["preview"] = WideToUtf8(row.preview);
  v["time_text"] = WideToUtf8(row.time_text);
  v["unread"] = row.unread;
  v["time"] = Json::Value(static_cast<Json::UInt64>(row.time));
  v["top"] = row.stay_on_top;
  Json::Value icons(Json::arrayValue);
  for (const std::wstring& icon : row.icons) icons.append(WideToUtf8(icon));
  v["icons"] = icons;
  v["overlay"] = WideToUtf8(row.status_overlay);
  return v;
}

Json::Value DescribeUser(const UserInfoItem& user) {
  Json::Value v(Json::objectValue);
  v["uid"] = static_cast<Json::Int64>(user.uid);
  v["name"] = WideToUtf8(user.name);
  v["signature"] = WideToUtf8(user.signature);
  v["position"] = WideToUtf8(user.position);
  v["departments"] = WideToUtf8(user.department_path);
  v["phone"] = WideToUtf8(user.phone);
  v["mobile"] = WideToUtf8(user.mobile);
  v["email"] = WideToUtf8(user.email);
  v["status"] = user.status;
  v["device"] = user.device;
  Json::Value head(Json::objectValue);
  head["file"] = WideToUtf8(user.head_icon.file_name);
  head["original"] = WideToUtf8(user.head_icon.original);
  head["large"] = WideToUtf8(user.head_icon.large);
  head["small"] = WideToUtf8(user.head_icon.small);
  head["icon"] = WideToUtf8(user.head_icon.icon);
  v["head"] = head;
  return v;
}

// The short JSON names hide their sources: "uid" is the sender's uid, "file" the file id and
// "path" the local path.
Json::Value DescribeDownload(const MessageContentInfo& download) {
  Json::Value v(Json::objectValue);
  v["uid"] = static_cast<Json::Int64>(download.sender_uid);
  v["kind"] = download.content_kind;
  v["file"] = WideToUtf8(download.file_id);
  v["path"] = WideToUtf8(download.local_path);
  return v;
}

// The order is deliberate: both result lines are printed and the stored sessions merged before the
// refreshes are posted, so the answers to those cannot come ahead of what was stored.
void RunFacadeLoads(int id) {
  COvAPI& api = COvAPI::GetInstance();
  PrintFacadeResultOnly(id, "org", OrgOutcome(api));
  std::vector<CRecentSessionItem> items;
  const Outcome sessions = SessionsOutcome(api, &items);
  PrintFacadeResultOnly(id, "sessions", sessions);
  // Depends on the rows alone, not on the code: rows that came with a nonzero code are merged too,
  // and an empty load leaves the list untouched.
  if (!items.empty()) (void)CRecentSessionList::GetInstance().MergeSessions(items);
  (void)api.WithAdaptor([](uiadaptor::UIAdaptor& adaptor) {
    adaptor.PostGetOgnizationInfoFromNetRequest();
    adaptor.PostGetLatestSessionsFromNetRequest();
  });
}

void InstallRowSlots(COvAPI& api) {
  CRecentSessionList& list = CRecentSessionList::GetInstance();
  // Added before the handlers are set, so that the first merge made by a slot already finds the
  // listener in place.
  list.AddListener(&TheListener(), &ListListener::OnItems);
  api.SessionListHandler.Set([](const std::vector<CRecentSessionItem>& items, int clear) {
    // Into the list before the line, so that a command sent on seeing the
    // line (open reads the session's unread count) finds the rows there.
    if (clear != 0) CRecentSessionList::GetInstance().Clear();
    // The handler's items are const, so a copy is merged, and the line below is built from the
    // rows as they arrived. After a nonzero `clear` the rows replace the list; with 0 they are
    // added to what it holds.
    std::vector<CRecentSessionItem> merged = items;
    (void)CRecentSessionList::GetInstance().MergeSessions(merged);
    Json::Value line;
    // Counts the rows of this call, not the rows in the list after the merge.
    line["count"] = static_cast<Json::UInt64>(items.size());
    line["clear"] = clear;
    Json::Value rows(Json::arrayValue);
    for (const CRecentSessionItem& item : items) {
      Json::Value row(Json::objectValue);
      row["key"] = WideToUtf8(item.key);
      // The title goes out as "name" here, while the rows of the sessions command call it "title".
      row["name"] = WideToUtf8(item.title);
      row["unread"] = item.unread;
      rows.append(row);
    }
    line["items"] = rows;
    PrintSlot(3, line);
  });
  api.OrganizationChangeHandler.Set([](const OrganizationChange& change, int) {
    Json::Value line;
    line["full"] = change.full;
    line["nodes"] = RowsOf(change.nodes);
    PrintSlot(4, line);
    // Comes after the line, the reverse of slot 3, and the two handlers below do the same. Whoever
    // reacts to these lines must not assume that the list already holds the change.
    CRecentSessionList::GetInstance().UpdateFromOrganization(change.nodes);
  });
  api.UserStatusListHandler.Set([](const std::vector<UserInfoItem>& users) {
    Json::Value list(Json::arrayValue);
    for (const UserInfoItem& u : users) {
      Json::Value user;
      user["uid"] = static_cast<Json::Int64>(u.uid);
      user["status"] = u.status;
      user["device"] = u.device;
      list.append(user);
    }
    Json::Value line;
    line["users"] = list;
    PrintSlot(5, line);
    CRecentSessionList::GetInstance().UpdateUserStatus(users);
  });
  api.HeadIconHandler.Set([](const std::vector<MessageContentInfo>& downloads) {
    Json::Value list(Json::arrayValue);
    for (const MessageContentInfo& d : downloads) list.append(DescribeDownload(d));
    Json::Value line;
    line["count"] = static_cast<Json::UInt64>(downloads.size());
    line["downloads"] = list;
    PrintSlot(6, line);
    CRecentSessionList::GetInstance().UpdateHeadIcons(downloads);
  });
}

// Help and usage repeat the defaults and ranges checked in the Prepare functions, such as mode 1
// for user and 3 for user-status, so both places must be changed together.
std::vector<FacadeCommandSpec> FacadeRowCommands() {
  return {
      {"org", "org", "the organisation of the own companies from the server, as the tree's rows", false, &PrepareOrg},
      {"sessions", "sessions [--list]",
       "the stored sessions as the recent-session rows; --list: the recent-session list as it is", false,
       &PrepareSessions},
      {"user", "user UID [--cid C] [--mode 1|2|3]",
       "a person's record: 1 the contact cache (default), 2 the local store, 3 the store, then the server", false,
       &PrepareUser},
      {"user-status", "user-status UID [--mode 1|3]", "a person's status: 1 the contact cache, 3 the server (default)",
       false, &PrepareUserStatus},
  };
}

}  // namespace cli
