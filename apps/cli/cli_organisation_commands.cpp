// The organisation, presence and verification-code commands:
//   org CID...                     the organisation from the server, one line per node
//   org refresh                    posts the refresh; its answer comes as 11007 or 11006
//   user UID [--cid CID]...        the person's records in the cache
//   user-status --cid CID... UID...   presence from the server
//   report-status online|away
//   verify send MOBILE [--kind K]      verify check MOBILE CODE [--kind K]
#include <cctype>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "cli_args.h"
#include "cli_commands.h"
#include "cli_output.h"
#include "bussiness/chat_message_routines.h"
#include "uiadaptor/ui_adaptor.h"

namespace cli {
namespace {

// Positional words and repeated options that take one value each; a value
// may also list several numbers separated by commas ("--cid 10,11").
struct ListArgs {
  // Words that belong to no option, in the order given.
  std::vector<std::string> positional;
  // Keyed by the option's full name with its dashes ("--cid"). The pieces stand in the order
  // given, whether they came from repeats or from commas.
  std::map<std::string, std::vector<std::string>> options;
};

// Walks the words once and fills `out` as it goes: "7 --cid 1,2 --cid=3" gives the positional word
// "7" and, under "--cid", "1", "2" and "3". On false `why` is set but `out` may be half filled, so
// callers refuse at once.
bool ParseListArgs(const std::vector<std::string>& args, const std::vector<const char*>& repeatable,
                   ListArgs* out, std::string* why) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. One dash does not make an option: "-5" is a positional word.
    if (word.rfind("--", 0) != 0) {
      // Commas split option values only; a positional "10,11" stays one word.
      out->positional.push_back(word);
      continue;
    }
    std::string name = word, value;
    const size_t equals = word.find('=');
    bool has_value = false;
    // Splits at the first "=", so the value may itself contain more of them.
    if (equals != std::string::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
      has_value = true;
    }
    bool known = false;
    for (const char* option : repeatable) known = known || name == option;
    // Checked before a value is fetched, so an unknown option is reported as such even when it is
    // the last word.
    if (!known) {
      *why = "unknown option " + name;
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        *why = name + " needs a value";
        return false;
      }
      // Takes the next word whatever it looks like, and advances `i` so that the loop does not
      // read it again as a positional word.
      value = args[++i];
    }
    // For "10,11" the comma at 2 yields "10" and start 3; then no comma is left, and the rest,
    // "11", ends the loop. Empty pieces are kept: "10," gives "10" and "", and "--cid=" records
    // one empty text for the number check to judge.
    size_t start = 0;
    for (;;) {
      const size_t comma = value.find(',', start);
      out->options[name].push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return true;
}

// Every text a positive id (1 to INT_MAX), into `ids`.
bool ParseIds(const std::vector<std::string>& texts, const std::string& what, std::vector<int>* ids,
              std::string* why) {
  for (const std::string& text : texts) {
    long long id = 0;
    // Stops at the first bad text. Earlier ids stay in `ids`, which the callers drop by refusing.
    // The bounds keep the value within int for the cast below.
    if (!ParseWholeNumber(text, 1, INT_MAX, what, &id, why)) return false;
    ids->push_back(static_cast<int>(id));
  }
  return true;
}

// Leaves `*kind` alone when the option is absent or wrong, so the caller's starting value serves
// as the default.
bool ParseKind(const ListArgs& args, int* kind, std::string* why) {
  auto it = args.options.find("--kind");
  if (it == args.options.end()) return true;
  long long value = 1;
  if (it->second.size() != 1 || !ParseWholeNumber(it->second[0], 0, INT_MAX, "--kind", &value, why)) {
    // A repeated option or "--kind 1,2" gives two pieces; the size test then skips the number
    // parser, and `why` is still empty.
    if (why->empty()) *why = "--kind takes one number";
    return false;
  }
  *kind = static_cast<int>(value);
  return true;
}

// A mobile number as the server takes it: 1 to 20 digits, an optional leading "+".
bool IsMobile(const std::string& text) {
  const size_t first = !text.empty() && text[0] == '+' ? 1 : 0;
  // The first test refuses "" and a lone "+", and it keeps the unsigned subtraction after it from
  // wrapping.
  if (text.size() <= first || text.size() - first > 20) return false;
  // The cast matters where char is signed: isdigit is undefined for the negative value a non-ASCII
  // byte would give.
  for (size_t i = first; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Gives 0 when the adaptor has no routines object to ask.
int OwnUid(uiadaptor::UIAdaptor& adaptor) {
  return adaptor.Routines() ? adaptor.Routines()->GetOwnUid() : 0;
}

// A request of a signed-in user that failed: say so when nobody is signed in.
void ExplainFailure(uiadaptor::UIAdaptor& adaptor, Outcome& out) {
  // Callers store kCancelled before calling this, so the test sees the final code.
  if (out.code == -996 && adaptor.GetLoginConnectionStatus() != 0)
    out.fields["error"] = "not signed in (or the connection is down): login first";
}

// The verification codes connect on their own: a server must be configured.
bool ServerConfigured(uiadaptor::UIAdaptor& adaptor, Outcome& out) {
  // On false `out` already holds the whole answer, and callers return it without sending a
  // request.
  if (adaptor.HasServerConfigured()) return true;
  out.code = -998;
  out.fields["error"] =
      "no server configured: set DEFAULT_SERVER_HOST, or SERVICENAME and SERVICEPORT (config set KEY VALUE)";
  return false;
}

Json::Value Person(const uiadaptor::CompanyUserData& u) {
  Json::Value v(Json::objectValue);
  v["uid"] = u.uid;
  v["cid"] = u.cid;
  v["name"] = u.username;
  v["position"] = u.position;
  v["mobile"] = u.mobile;
  v["email"] = u.email;
  v["personal_sig"] = u.personal_sig;
  v["img_url"] = u.img_url;
  v["user_status"] = u.user_status;
  Json::Value departments(Json::arrayValue);
  // With no departments the list is still printed, as an empty array.
  for (int pid : u.belongs_deparmentid_list) departments.append(pid);
  v["departments"] = departments;
  return v;
}

Outcome RunOrg(Context& context, const std::vector<int>& cids) {
  Outcome out;
  uiadaptor::UIAdaptor& adaptor = context.adaptor();
  uiadaptor::GetOrganizationByCidListRsp reply;
  out.code = adaptor.GetOgnizationInfoFromNetByCidList(OwnUid(adaptor), cids, reply);
  // A cancel replaces whatever the call returned, success included.
  if (context.Cancelled()) out.code = kCancelled;
  if (out.code != 0 && adaptor.GetLoginConnectionStatus() != 0)
    out.fields["error"] = "not signed in (or the connection is down): login first";
  // Runs whatever the code is, so nodes present in the reply are printed even after a failure or a
  // cancel. The lines go out before the outcome is returned.
  for (const auto& node : reply.node_list) {
    Json::Value line = DescribeNode(*node);
    line["event"] = "node";
    line["command"] = "org";
    PrintJson(line);
  }
  out.fields["rcode"] = reply.m_rcode;
  out.fields["rmsg"] = reply.m_rmsg;
  out.fields["changed"] = reply.is_full_change;
  // Equals the number of node lines just printed, so a reader can check that it has them all.
  out.fields["nodes"] = static_cast<Json::UInt64>(reply.node_list.size());
  return out;
}

}  // namespace

// The words are checked here, before anything runs. The lambda keeps its own copy of the ids
// because the local `cids` is gone by the time it is called.
Prepared PrepareOrg(const Request& request) {
  ListArgs args;
  std::string why;
  std::vector<int> cids;
  // With no option names allowed, any word that starts with "--" is refused.
  if (!ParseListArgs(request.args, {}, &args, &why)) return Refuse(why);
  if (args.positional.empty()) return Refuse("name at least one company id");
  if (!ParseIds(args.positional, "CID", &cids, &why)) return Refuse(why);
  return Run([cids](Context& context) { return RunOrg(context, cids); });
}

Prepared PrepareOrgRefresh(const Request& request) {
  if (!request.args.empty()) return Refuse("org refresh takes no words");
  return Run([](Context& context) {
    // Only posts the request: the outcome returned below says nothing about the refresh itself.
    context.adaptor().PostGetOgnizationInfoFromNetRequest();
    return Outcome();
  });
}

Prepared PrepareUser(const Request& request) {
  ListArgs args;
  std::string why;
  std::vector<int> uids, cids;
  if (!ParseListArgs(request.args, {"--cid"}, &args, &why)) return Refuse(why);
  if (args.positional.size() != 1) return Refuse("name one user id");
  // Indexing with "--cid" creates an empty list when the option was not given, so `cids` stays
  // empty and that is no error.
  if (!ParseIds(args.positional, "UID", &uids, &why) || !ParseIds(args.options["--cid"], "--cid", &cids, &why))
    return Refuse(why);
  const int uid = uids[0];
  return Run([uid, cids](Context& context) {
    Outcome out;
    std::vector<uiadaptor::CompanyUserData> users;
    const bool found = context.adaptor().GetUserInfoFromDBByCid(uid, cids, users);
    out.code = found ? 0 : -1;
    out.fields["uid"] = uid;
    Json::Value list(Json::arrayValue);
    for (const auto& user : users) list.append(Person(user));
    out.fields["users"] = list;
    if (!found) out.fields["error"] = "no such person in the organisation held here";
    return out;
  });
}

Prepared PrepareUserStatus(const Request& request) {
  ListArgs args;
  std::string why;
  std::vector<int> uids, cids;
  if (!ParseListArgs(request.args, {"--cid"}, &args, &why)) return Refuse(why);
  if (!ParseIds(args.options["--cid"], "--cid", &cids, &why) || !ParseIds(args.positional, "UID", &uids, &why))
    return Refuse(why);
  // Either list may be empty, but not both.
  if (cids.empty() && uids.empty()) return Refuse("name a company (--cid) or a user id");
  return Run([uids, cids](Context& context) {
    Outcome out;
    uiadaptor::UIAdaptor& adaptor = context.adaptor();
    uiadaptor::GetUserStatusRsp reply;
    out.code = adaptor.GetUserStatusFromNet(OwnUid(adaptor), cids, uids, 0, reply);
    if (context.Cancelled()) out.code = kCancelled;
    ExplainFailure(adaptor, out);
    out.fields["rcode"] = reply.m_rcode;
    out.fields["rmsg"] = reply.m_rmsg;
    // Printed as text, not as a JSON number.
    out.fields["timestamp"] = std::to_string(reply.timestamp);
    Json::Value list(Json::arrayValue);
    for (const auto& s : reply.user_status_list) {
      Json::Value v(Json::objectValue);
      v["uid"] = s.uid;
      v["platform"] = s.platform;
      v["status"] = s.status;
      list.append(v);
    }
    out.fields["users"] = list;
    return out;
  });
}

Prepared PrepareReportStatus(const Request& request) {
  if (request.args.size() != 1 || (request.args[0] != "online" && request.args[0] != "away"))
    return Refuse("say online or away");
  // The number sent is also printed as "status", even when the report failed.
  const int status = request.args[0] == "online" ? 1 : 2;
  return Run([status](Context& context) {
    Outcome out;
    uiadaptor::UIAdaptor& adaptor = context.adaptor();
    uiadaptor::ChgClientStatusRsp reply;
    out.code = adaptor.ReportUserStatus(OwnUid(adaptor), status, reply);
    if (context.Cancelled()) out.code = kCancelled;
    ExplainFailure(adaptor, out);
    out.fields["status"] = status;
    out.fields["rcode"] = reply.m_rcode;
    out.fields["rmsg"] = reply.m_rmsg;
    return out;
  });
}

Prepared PrepareVerifySend(const Request& request) {
  ListArgs args;
  std::string why;
  // Stays 1 unless ParseKind finds a "--kind".
  int kind = 1;
  if (!ParseListArgs(request.args, {"--kind"}, &args, &why) || !ParseKind(args, &kind, &why)) return Refuse(why);
  if (args.positional.size() != 1) return Refuse("name one mobile number");
  const std::string mobile = args.positional[0];
  if (!IsMobile(mobile)) return Refuse("MOBILE must be a phone number (digits)");
  return Run([kind, mobile](Context& context) {
    Outcome out;
    uiadaptor::VerifyCodeRsp reply;
    if (!ServerConfigured(context.adaptor(), out)) return out;
    out.code = context.adaptor().SendVerifyCodeToMobile(kind, reply, mobile);
    if (context.Cancelled()) out.code = kCancelled;
    out.fields["rcode"] = reply.m_rcode;
    out.fields["rmsg"] = reply.m_rmsg;
    return out;
  });
}

Prepared PrepareVerifyCheck(const Request& request) {
  ListArgs args;
  std::string why;
  int kind = 1;
  if (!ParseListArgs(request.args, {"--kind"}, &args, &why) || !ParseKind(args, &kind, &why)) return Refuse(why);
  if (args.positional.size() != 2) return Refuse("name the mobile number and the code");
  const std::string mobile = args.positional[0];
  const std::string code = args.positional[1];
  if (!IsMobile(mobile)) return Refuse("MOBILE must be a phone number (digits)");
  // Counts bytes, and does not require digits.
  if (code.empty() || code.size() > 16) return Refuse("CODE must be 1 to 16 characters");
  return Run([kind, mobile, code](Context& context) {
    Outcome out;
    uiadaptor::VerifyCodeRsp reply;
    if (!ServerConfigured(context.adaptor(), out)) return out;
    out.code = context.adaptor().CheckVerifyCode(kind, reply, mobile, code);
    if (context.Cancelled()) out.code = kCancelled;
    out.fields["rcode"] = reply.m_rcode;
    out.fields["rmsg"] = reply.m_rmsg;
    // Filled in whatever the code is, so a reader must look at the code first.
    out.fields["uid"] = reply.uid;
    return out;
  });
}

}  // namespace cli
