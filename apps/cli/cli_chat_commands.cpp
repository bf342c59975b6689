// The session, history and user commands:
//   users                     sessions [--net]           session info SID [--net]
//   session create UID...     open SID|@UID              close SID|@UID
//   read SID|@UID...          history SID|@UID [--ref ID:SEQ] [--count N] [--db-only]
//   users-short UID...
//   session rename SID NAME   session members add|remove SID UID...
//   session pin SID|@UID on|off                       session clear SID|@UID
// A session is named by its id or, as @UID, by the other member of a two-man
// session. Nothing printed holds a token, digest or password.
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "cli_args.h"
#include "cli_commands.h"
#include "cli_output.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// Used when --count is absent. The history entry of the command table names the same number in its
// summary, so the two change together.
constexpr int kDefaultHistoryCount = 20;
// Upper bound for --count; being this small, it also lets History add one to the count without
// overflow.
constexpr int kLongestHistoryCount = 1000;
// How long `sessions --net` waits for the refresh of the message-post thread.
constexpr auto kRefreshLimit = std::chrono::seconds(60);

}  // namespace

// Fills one of the two fields and leaves the other as it was: "42" sets session_id, "@42" sets
// peer_uid. Callers pass a fresh SessionName, and PrepareActive takes peer_uid == 0 to mean that
// the session was named by its id.
bool ParseSessionName(const std::string& word, SessionName* out, std::string* why) {
  long long value = 0;
  if (!word.empty() && word[0] == '@') {
    // A bare "@" leaves an empty text, which is refused. The lower bound 1 keeps 0 free for "not
    // given", and INT_MAX makes the cast to int exact.
    if (!ParseWholeNumber(word.substr(1), 1, INT_MAX, "@UID", &value, why)) return false;
    out->peer_uid = static_cast<int>(value);
    return true;
  }
  if (!ParseWholeNumber(word, 1, INT_MAX, "SID", &value, why)) {
    *why += " (or @UID for a two-man session)";
    return false;
  }
  out->session_id = static_cast<int>(value);
  return true;
}

// Appends to uids in the order typed and keeps duplicates, so 7 7 gives two entries. On a bad word
// the ones before it are already in the list; callers then refuse the whole command and drop it.
bool ParseUids(const std::vector<std::string>& words, std::vector<int>* uids, std::string* why) {
  for (const std::string& word : words) {
    long long uid = 0;
    if (!ParseWholeNumber(word, 1, INT_MAX, "UID", &uid, why)) return false;
    uids->push_back(static_cast<int>(uid));
  }
  return true;
}

namespace {

// Starting from an arrayValue makes an empty list print as [] and not as null.
Json::Value Messages(const std::vector<uiadaptor::MsgData>& list) {
  Json::Value messages(Json::arrayValue);
  for (const uiadaptor::MsgData& m : list) messages.append(DescribeMessage(m));
  return messages;
}

// Lists what the local store holds. With net it first has the refresh carried out and waits for
// it, then reads the same store, so both forms give the same fields and differ only in how fresh
// the rows are.
Outcome ListSessions(Context& context, bool net) {
  Outcome out;
  const int uid = SignedInUid(context, &out);
  if (uid <= 0) return out;
  uiadaptor::UIAdaptor& adaptor = context.adaptor();
  if (net) {
    bussiness::BackgroundThreadUtil* threads = adaptor.Threads();
    // Must be posted before the two markers below, because their place behind it in the queue is
    // what shows that it has ended.
    adaptor.PostGetLatestSessionsFromNetRequest();
    // One thread carries the posts out in order: once the second marker was
    // taken, the refresh before it has ended.
    threads->PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    // When this one is taken, the first marker has been carried out and not merely taken, so its
    // update is finished as well before the store is read.
    threads->PostMessageRequest(std::make_shared<uiadaptor::UpdateSessionUnreadedMsgRequest>());
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto limit = std::chrono::steady_clock::now() + kRefreshLimit;
    // Polls every 10 ms. Cancellation is looked at before the time limit, so a stopped program
    // reports kCancelled even if the limit has passed too.
    while (threads->PendingMessagePostCount() > 0) {
      if (context.Cancelled()) {
        out.code = kCancelled;
        out.fields["error"] = "cancelled";
        return out;
      }
      if (std::chrono::steady_clock::now() > limit) {
        out.code = -991;
        out.fields["error"] = "the session refresh did not end in time";
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::vector<uiadaptor::SessionData> list;
  if (!adaptor.GetLatestSessionsFromDB(uid, list)) {
    out.code = -994;
    out.fields["error"] = "the stored sessions could not be read";
    return out;
  }
  Json::Value sessions(Json::arrayValue);
  for (const uiadaptor::SessionData& s : list) sessions.append(DescribeSession(s));
  out.fields["sessions"] = sessions;
  return out;
}

// Without net the session comes from the store through DescribeSession; with net the object is
// built by hand from the server's reply. A field added to one form does not appear in the other by
// itself.
Outcome SessionInfo(Context& context, int session_id, bool net) {
  Outcome out;
  const int uid = SignedInUid(context, &out);
  if (uid <= 0) return out;
  if (!net) {
    uiadaptor::SessionData session;
    if (!context.adaptor().GetSessionInfoFromDB(session_id, session)) {
      out.code = -2005;
      out.fields["error"] = "no such session here (try --net)";
      return out;
    }
    out.fields["session"] = DescribeSession(session);
    return out;
  }
  uiadaptor::GetSessionInfoRsp reply;
  out.code = context.adaptor().GetSessionInfoFromNet(uid, session_id, reply);
  out.fields["rcode"] = reply.m_rcode;
  // Two results are checked: code tells how the call went, rcode what the server answered. If only
  // rcode is non-zero, the printed code stays 0 and the refusal shows in rcode and error.
  if (out.code != 0 || reply.m_rcode != 0) {
    out.fields["error"] = reply.m_rmsg.empty() ? "the server gave no session" : reply.m_rmsg;
    return out;
  }
  Json::Value s(Json::objectValue);
  s["session_id"] = reply.session_id;
  s["session_type"] = reply.session_type;
  s["name"] = reply.session_name;
  s["master_id"] = reply.master_id;
  s["current_msg_id"] = reply.current_msg_id;
  s["version"] = reply.session_version;
  s["pinned"] = reply.pinned;
  Json::Value members(Json::arrayValue);
  for (int member : reply.member_id_list) members.append(member);
  s["members"] = members;
  out.fields["session"] = s;
  return out;
}

// Gives one page of messages, either from the store alone or through the combined store and server
// call. The session is passed on as both id and peer, of which ParseSessionName has set one.
Outcome History(Context& context, SessionName name, int ref_id, int ref_seq, int count, bool db_only) {
  Outcome out;
  const int uid = SignedInUid(context, &out);
  if (uid <= 0) return out;
  uiadaptor::UIAdaptor& adaptor = context.adaptor();
  if (db_only) {
    std::vector<uiadaptor::MsgData> list;
    // A reference of 0:0 counts as none, which is also what PrepareHistory passes when --ref is
    // absent.
    const bool has_reference = ref_id != 0 || ref_seq != 0;
    // One row more is asked for because the reference itself may come back as the first row. With
    // --count 20 and --ref 50:0 this asks for 21; dropping 50:0 leaves 20.
    if (!adaptor.GetMsgDataListByRefMsgIdFromDB(uid, name.session_id, name.peer_uid, ref_id, ref_seq,
                                                count + (has_reference ? 1 : 0), list)) {
      out.code = -994;
      out.fields["error"] = "the stored history could not be read";
      return out;
    }
    // As from the server: the page before the reference, without it.
    if (has_reference && !list.empty() && list.front().msg_id == ref_id && list.front().msg_unsent_seq == ref_seq) {
      list.erase(list.begin());
    }
    // Needed when the reference is not among the stored rows: nothing was erased above, so 21 rows
    // can be left for a count of 20.
    if (static_cast<int>(list.size()) > count) list.resize(count);
    out.fields["messages"] = Messages(list);
    return out;
  }
  uiadaptor::GetSessionMsgListRsp reply;
  out.code = adaptor.GetMsgDataListByRefMsgIdFromDBAndNet(uid, name.session_id, name.peer_uid, ref_id, ref_seq,
                                                          count, reply);
  out.fields["rcode"] = reply.m_rcode;
  if (out.code != 0) out.fields["error"] = reply.m_rmsg.empty() ? "the history request failed" : reply.m_rmsg;
  // Messages are added after a failed request as well, so a result can carry both an error and
  // whatever the reply holds.
  out.fields["messages"] = Messages(reply.m_msg_list);
  return out;
}

}  // namespace

// Jobs call this first and return out at once when the result is 0 or less, as code and error are
// then filled in. It belongs in the job and not in the prepare half: a login read just before may
// still be waiting to run when the next line is prepared. A null cache counts as not signed in.
int SignedInUid(Context& context, Outcome* out) {
  bussiness::CacheRoutines* cache = context.adaptor().Cache();
  const int uid = cache ? cache->GetCurrentLogonUser().uid : 0;
  if (uid <= 0) {
    out->code = kUsage;
    out->fields["error"] = "not signed in: login first";
  }
  return uid;
}

// Needs no sign-in, so the accounts can be listed before a login. Without a cache the result is an
// empty list with code 0.
Prepared PrepareUsers(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, &args, &why)) return Refuse(why);
  return Run([](Context& context) {
    Outcome out;
    bussiness::CacheRoutines* cache = context.adaptor().Cache();
    Json::Value users(Json::arrayValue);
    if (cache) {
      for (const uiadaptor::LogonUserData& u : cache->GetLogonUserList()) {
        Json::Value user(Json::objectValue);  // never the saved digest
        user["uid"] = u.uid;
        user["account"] = u.username;
        user["last_logon"] = u.last_logon_time_text;
        user["auto_logon"] = u.if_auto_logon;
        // The cast names one of jsoncpp's integer overloads outright, so the call does not depend
        // on the exact integer type of the field.
        user["session_list_time_stamp"] = Json::Int64(u.last_get_session_list_time_stamp);
        user["organization_time_stamp"] = Json::Int64(u.last_get_orgnazation_time_stamp);
        Json::Value companies(Json::arrayValue);
        for (const auto& c : u.companies) companies.append(c.cid);
        user["companies"] = companies;
        users.append(user);
      }
    }
    out.fields["users"] = users;
    return out;
  });
}

// Follows the pattern of the other prepare functions: check the words now, then return a job that
// holds copies of the results. The job runs later on another thread, when args and why are gone,
// so nothing local may be captured by reference.
Prepared PrepareSessions(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {}, {}, {"--net"}, &args, &why)) return Refuse(why);
  const bool net = args.Has("--net");
  return Run([net](Context& context) { return ListSessions(context, net); });
}

Prepared PrepareSessionInfo(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID"}, {}, {"--net"}, &args, &why)) return Refuse(why);
  // ParseWholeNumber writes a long long; the bounds 1 to INT_MAX make the later cast to int
  // lossless.
  long long sid = 0;
  if (!ParseWholeNumber(args.positional[0], 1, INT_MAX, "SID", &sid, &why)) return Refuse(why);
  const bool net = args.Has("--net");
  return Run([sid, net](Context& context) { return SessionInfo(context, static_cast<int>(sid), net); });
}

// The "..." in the name demands at least one UID. The list goes to CreateSession as typed, with
// the signed-in user passed separately and not added to it.
Prepared PrepareSessionCreate(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"UID..."}, {}, {}, &args, &why)) return Refuse(why);
  std::vector<int> members;
  if (!ParseUids(args.positional, &members, &why)) return Refuse(why);
  return Run([members](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    uiadaptor::SessionCreateRsp reply;
    out.code = context.adaptor().CreateSession(uid, members, reply);
    out.fields["rcode"] = reply.m_rcode;
    out.fields["session_id"] = reply.session_id;
    if (out.code != 0 || reply.m_rcode != 0) {
      out.fields["error"] = reply.m_rmsg.empty() ? "the session was not created" : reply.m_rmsg;
    }
    return out;
  });
}

namespace {

// open and close: one session by id or peer.
Prepared PrepareActive(const Request& request, bool open) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID"}, {}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  return Run([name, open](Context& context) {
    Outcome out;
    if (SignedInUid(context, &out) <= 0) return out;
    uiadaptor::UIAdaptor& adaptor = context.adaptor();
    uiadaptor::SessionData known;
    // Opening by id first makes sure that the session is stored. The lookup takes an id, so an
    // @UID skips it and relies on the result of SetActiveTwoManSession; closing relies on the
    // result of its own call.
    if (open && name.peer_uid == 0 && !adaptor.GetSessionInfoFromDB(name.session_id, known)) {
      out.code = -2005;
      out.fields["error"] = "no such session here";
      return out;
    }
    // One of four calls is chosen by naming and direction: "open @7" goes to
    // SetActiveTwoManSession(7), "close 12" to RemoveActiveSession(12).
    bool done;
    if (name.peer_uid > 0) {
      done = open ? adaptor.SetActiveTwoManSession(name.peer_uid) : adaptor.RemoveActiveTwoManSession(name.peer_uid);
    } else {
      done = open ? adaptor.SetActiveSession(name.session_id) : adaptor.RemoveActiveSession(name.session_id);
    }
    if (!done) {
      out.code = -2005;
      out.fields["error"] = open ? "no such session here" : "the session was not open";
    }
    return out;
  });
}

}  // namespace

Prepared PrepareOpen(const Request& request) { return PrepareActive(request, true); }
Prepared PrepareClose(const Request& request) { return PrepareActive(request, false); }

// Every word is parsed before the job exists, so one bad word refuses the command and no session
// is marked.
Prepared PrepareRead(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID..."}, {}, {}, &args, &why)) return Refuse(why);
  // Each pair is session id, then peer uid; the job prints first as the id, so the order matters.
  std::vector<std::pair<int, int>> list;
  for (const std::string& word : args.positional) {
    SessionName name;
    if (!ParseSessionName(word, &name, &why)) return Refuse(why);
    list.push_back({name.session_id, name.peer_uid});
  }
  // mutable lets IgnoreUnreadedSessions write to the captured copy. The ids are collected after
  // the call, so an id it fills in for an @UID entry is the one printed.
  return Run([list](Context& context) mutable {
    Outcome out;
    if (SignedInUid(context, &out) <= 0) return out;
    if (!context.adaptor().IgnoreUnreadedSessions(list)) {
      out.code = -2005;
      out.fields["error"] = "a two-man session of that user is not known here";
    }
    Json::Value ids(Json::arrayValue);
    for (const auto& entry : list) ids.append(entry.first);
    out.fields["session_ids"] = ids;
    return out;
  });
}

Prepared PrepareHistory(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID"}, {"--ref", "--count"}, {"--db-only"}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  long long ref_id = 0, ref_seq = 0, count = kDefaultHistoryCount;
  if (args.Has("--ref")) {
    const std::string& ref = args.options["--ref"];
    // Splits at the first colon: "120:3" gives id 120 and seq 3, while "1:2:3" leaves "2:3" as the
    // seq, which is refused.
    const size_t colon = ref.find(':');
    // The order of the tests matters: without a colon no number is parsed and why stays empty,
    // which is how the line below picks the general text over the one from ParseWholeNumber.
    if (colon == std::string::npos || !ParseWholeNumber(ref.substr(0, colon), 0, INT_MAX, "--ref ID", &ref_id, &why) ||
        !ParseWholeNumber(ref.substr(colon + 1), 0, INT_MAX, "--ref SEQ", &ref_seq, &why)) {
      return Refuse(why.empty() ? "--ref must be ID:SEQ" : why);
    }
  }
  if (args.Has("--count") &&
      !ParseWholeNumber(args.options["--count"], 1, kLongestHistoryCount, "--count", &count, &why)) {
    return Refuse(why);
  }
  const bool db_only = args.Has("--db-only");
  return Run([=](Context& context) {
    return History(context, name, static_cast<int>(ref_id), static_cast<int>(ref_seq), static_cast<int>(count),
                   db_only);
  });
}

// Looks up names and images for one or more uids. The users in the reply are listed even when the
// call failed, and error depends on code alone, so a non-zero rcode shows only in its own field.
Prepared PrepareUsersShort(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"UID..."}, {}, {}, &args, &why)) return Refuse(why);
  std::vector<int> uids;
  if (!ParseUids(args.positional, &uids, &why)) return Refuse(why);
  return Run([uids](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    uiadaptor::GetUserShortInfoRsp reply;
    out.code = context.adaptor().GetUserShortInfoFromDbAndNet(uid, uids, reply);
    out.fields["rcode"] = reply.m_rcode;
    Json::Value users(Json::arrayValue);
    for (const auto& u : reply.user_list) {
      Json::Value user(Json::objectValue);
      user["uid"] = u.uid;
      user["name"] = u.name;
      user["img_url"] = u.img_url;
      users.append(user);
    }
    out.fields["users"] = users;
    if (out.code != 0) out.fields["error"] = reply.m_rmsg.empty() ? "the request failed" : reply.m_rmsg;
    return out;
  });
}

// Does without ParseArgs, since a name may hold several words or one starting with "--". For
// "session rename 12 Team --A" only 12 is checked as a word, and RestAfter(1) yields "Team --A".
Prepared PrepareSessionRename(const Request& request) {
  // The two size checks come before args[0] is read and name the first word that is missing.
  if (request.args.empty()) return Refuse("missing SID");
  if (request.args.size() < 2) return Refuse("missing NAME");
  long long sid = 0;
  std::string why;
  if (!ParseWholeNumber(request.args[0], 1, INT_MAX, "SID", &sid, &why)) return Refuse(why);
  // The name is the rest of the line, as typed.
  const std::string name = request.RestAfter(1);
  return Run([sid, name](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    uiadaptor::SessionNameChgRsp reply;
    out.code = context.adaptor().ChangeSessionName(uid, static_cast<int>(sid), reply, name);
    out.fields["rcode"] = reply.m_rcode;
    if (out.code != 0 || reply.m_rcode != 0) {
      out.fields["error"] = reply.m_rmsg.empty() ? "the session was not renamed" : reply.m_rmsg;
    }
    return out;
  });
}

Prepared PrepareSessionMembers(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"add|remove", "SID", "UID..."}, {}, {}, &args, &why)) return Refuse(why);
  const std::string& what = args.positional[0];
  if (what != "add" && what != "remove") return Refuse("the first word is add or remove, not '" + what + "'");
  long long sid = 0;
  if (!ParseWholeNumber(args.positional[1], 1, INT_MAX, "SID", &sid, &why)) return Refuse(why);
  std::vector<int> members;
  // ParseArgs has made sure of at least three words, so begin() + 2 is valid and the list is not
  // empty: "remove 12 7 8" gives the members 7 and 8.
  if (!ParseUids({args.positional.begin() + 2, args.positional.end()}, &members, &why)) return Refuse(why);
  // ChangeSessionMember takes the direction as a number: 1 adds, 2 removes. Any other word was
  // refused above.
  const int change_type = what == "add" ? 1 : 2;
  return Run([sid, change_type, members](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    uiadaptor::SessionMemberChgRsp reply;
    out.code = context.adaptor().ChangeSessionMember(uid, static_cast<int>(sid), change_type, members, reply);
    out.fields["rcode"] = reply.m_rcode;
    if (out.code != 0 || reply.m_rcode != 0) {
      out.fields["error"] = reply.m_rmsg.empty() ? "the members were not changed" : reply.m_rmsg;
    }
    return out;
  });
}

Prepared PrepareSessionPin(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID", "on|off"}, {}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  const std::string& flag = args.positional[1];
  // Compared exactly, so "ON" is refused instead of being taken as off by the line below.
  if (flag != "on" && flag != "off") return Refuse("the last word is on or off, not '" + flag + "'");
  const int pinned = flag == "on" ? 1 : 0;
  return Run([name, pinned](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    out.code = context.adaptor().ChangeSessionProperty(uid, name.session_id, name.peer_uid, 0, 0, pinned);
    // This call returns a code and no reply, so the texts are chosen here; -2005 is the code the
    // other session commands also give for an unknown session.
    if (out.code == -2005) out.fields["error"] = "no such session here";
    else if (out.code != 0) out.fields["error"] = "the session was not pinned or released";
    return out;
  });
}

Prepared PrepareSessionClear(const Request& request) {
  ParsedArgs args;
  std::string why;
  if (!ParseArgs(request.args, {"SID|@UID"}, {}, &args, &why)) return Refuse(why);
  SessionName name;
  if (!ParseSessionName(args.positional[0], &name, &why)) return Refuse(why);
  return Run([name](Context& context) {
    Outcome out;
    const int uid = SignedInUid(context, &out);
    if (uid <= 0) return out;
    // Id and peer are both handed over, so this job needs no branch for the two ways of naming a
    // session.
    out.code = context.adaptor().RemoveSessionHistoryMessage(uid, name.session_id, name.peer_uid);
    if (out.code == -2005) out.fields["error"] = "no such session here";
    else if (out.code != 0) out.fields["error"] = "the history was not cleared";
    return out;
  });
}

}  // namespace cli
