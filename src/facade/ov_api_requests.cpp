// COvAPI's requests of the UI side about sessions, the own profile, search
// keys and the web pages. Each runs on its caller's thread and blocks for the
// adaptor's call; the window controllers call the ones that reach the server
// from their own worker threads.
#include <glog/logging.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "facade/ov_api.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"
#include "records/pinyin_keys.h"
#include "uiadaptor/ui_adaptor.h"
#include "uiadaptor/web_bridge.h"

namespace {

// The type-1 rule: a two-person session is named by the peer's uid in the
// two-person place, every other type by its id.
std::pair<int, int> SessionPlaces(int64_t id, int type) {
  const int low = static_cast<int>(id);
  return type == SESSION_TYPE_TWO_PERSON ? std::make_pair(0, low) : std::make_pair(low, 0);
}

// "%Y-%m-%d" of a time in milliseconds, in local time; empty when the time
// has no calendar form.
std::wstring LocalDate(int64_t millis) {
  const time_t seconds = static_cast<time_t>(millis / 1000);
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return std::wstring();
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return std::wstring(text, text + n);
}

}  // namespace

bool COvAPI::GetSessionInfo(int64_t session_id, int session_type, SessionInfoItem& out, int mode) {
  // A two-person session's id is the peer's uid: the store and the server
  // would describe whichever multi-person session has that number.
  if (session_type == SESSION_TYPE_TWO_PERSON || (mode != 2 && mode != 3)) return false;
  const int own = own_uid_.load();
  std::string name;
  std::vector<int> members;
  int64_t create_time = 0;
  int creator = 0;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return false;
    auto read_stored = [&] {
      uiadaptor::SessionData session;
      if (!adaptor->GetSessionInfoFromDB(static_cast<int>(session_id), session)) return false;
      name = session.name;
      members = session.muti_persion_session_uid_list;
      create_time = session.create_time;
      creator = session.two_man_session_creator_uid;
      return true;
    };
    if (mode == 2) {
      if (!read_stored()) return false;
    } else {
      uiadaptor::GetSessionInfoRsp reply;
      if (adaptor->GetSessionInfoFromNet(own, static_cast<int>(session_id), reply) != 0) return false;
      if (reply.m_rcode == -2005) {  // no longer a member
        out.members.clear();
        return true;
      }
      if (reply.m_rcode == -2021) {  // the session is no longer valid: what is stored, without the own user
        if (!read_stored()) return false;
        members.erase(std::remove(members.begin(), members.end(), own), members.end());
      } else if (reply.m_rcode != 0) {
        return false;
      } else {
        name = reply.session_name;
        members = reply.member_id_list;
        create_time = reply.create_time;
        creator = reply.master_id;
      }
    }
  }
  UserInfoItem creator_record;
  if (creator != 0 && contact_cache_.GetUserInfo(creator, contact_cache_.GetUserCompanyId(creator), &creator_record))
    CheckHeadIconFiles(creator_record.head_icon);
  out.key = SessionIdentity::MakeText(session_id, SESSION_TYPE_MULTI_PERSON);
  out.name = platform::Utf8ToWide(name);
  out.creator_name = creator_record.name;
  out.create_date = LocalDate(create_time);
  out.members.assign(members.begin(), members.end());
  return true;
}

bool COvAPI::CreateSession(const std::vector<int64_t>& members, SessionInfoItem& out) {
  if (members.empty()) return true;
  uiadaptor::SessionCreateRsp reply;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return false;
    const std::vector<int> uids(members.begin(), members.end());
    if (adaptor->CreateSession(own_uid_.load(), uids, reply) != 0) return false;
  }
  return GetSessionInfo(reply.session_id, SESSION_TYPE_MULTI_PERSON, out, 2);
}

bool COvAPI::ChangeSessionName(int64_t session_id, const std::wstring& name) {
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  uiadaptor::SessionNameChgRsp reply;
  const int result =
      adaptor->ChangeSessionName(own_uid_.load(), static_cast<int>(session_id), reply, platform::WideToUtf8(name));
  return result == 0 && reply.m_rcode == 0;
}

bool COvAPI::ChangeSessionProperty(int64_t session_id, int session_type, int pinned) {
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  const std::pair<int, int> places = SessionPlaces(session_id, session_type);
  return adaptor->ChangeSessionProperty(own_uid_.load(), places.first, places.second, 0, 0, pinned == 1 ? 1 : 0) == 0;
}

bool COvAPI::RemoveSessionHistoryMessage(int64_t session_id, int session_type) {
  // Without an adaptor nothing was removed: false, not the success the
  // adaptor's own "not ready" answer would read as.
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  const std::pair<int, int> places = SessionPlaces(session_id, session_type);
  return adaptor->RemoveSessionHistoryMessage(own_uid_.load(), places.first, places.second) == 0;
}

bool COvAPI::IgnoreUnreadedSessions(const std::vector<std::wstring>& keys) {
  std::vector<std::pair<int, int>> sessions;
  sessions.reserve(keys.size());
  for (const std::wstring& key : keys) {
    const SessionIdentity identity(key);
    sessions.push_back(SessionPlaces(identity.GetId(), identity.GetType()));
  }
  AdaptorUse adaptor(*this);
  if (!adaptor) return false;
  return adaptor->IgnoreUnreadedSessions(sessions);
}

bool COvAPI::UpdateUserInfo(const std::map<int, std::wstring>& changes) {
  std::optional<std::string> field[10];
  for (const auto& change : changes) {
    if (change.first < 0 || change.first > PROFILE_PASSWORD || change.first == 7) continue;
    field[change.first] = platform::WideToUtf8(change.second);
  }
  auto at = [&](int index) -> const std::string* { return field[index] ? &*field[index] : nullptr; };
  int result;
  uiadaptor::UpdateUserInfoRsp reply;
  {
    AdaptorUse adaptor(*this);
    if (!adaptor) return false;
    result = adaptor->UpdateUserInfo(own_uid_.load(), at(PROFILE_HEAD_IMAGE), at(PROFILE_NAME), at(PROFILE_MOBILE),
                                     at(PROFILE_EMAIL), at(PROFILE_SIGNATURE), at(PROFILE_POSITION),
                                     at(PROFILE_PHONE), at(PROFILE_EXT_PHONE), at(PROFILE_PASSWORD), reply);
  }
  for (std::optional<std::string>& text : field)
    if (text) std::fill(text->begin(), text->end(), '\0');
  // A refusal of the server comes back as result 0 with its code.
  if (result == 0 && reply.m_rcode != 0) result = reply.m_rcode;
  if (result != 0) LOG(WARNING) << "UpdateUserInfo Failed! API code=" << result;
  return result == 0;
}

void COvAPI::GetPinyinSearchKeys(const std::wstring& name, std::set<std::pair<std::wstring, bool>>& out) {
  // The UI side asks for the keys of every name in its lists: the working
  // texts keep their capacity from call to call.
  thread_local std::string full;
  thread_local std::string initials;
  full.clear();
  initials.clear();
  PinyinKeys(platform::WideToUtf8(name), full, initials, 0);
  // Keys are mostly ASCII spellings: widened in place, without a copy of the piece.
  auto insert = [&out](const std::string& keys, bool is_full) {
    size_t start = 0;
    while (start < keys.size()) {
      const size_t bar = keys.find('|', start);
      const size_t end = bar == std::string::npos ? keys.size() : bar;
      if (end == start) break;
      const auto first = keys.begin() + static_cast<std::ptrdiff_t>(start);
      const auto last = keys.begin() + static_cast<std::ptrdiff_t>(end);
      if (std::all_of(first, last, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.emplace(std::wstring(first, last), is_full);
      } else {
        out.emplace(platform::Utf8ToWide(keys.substr(start, end - start)), is_full);
      }
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  };
  insert(full, true);
  insert(initials, false);
}

int COvAPI::SendWebsocketMsg(int company_id, const std::wstring& text) {
  return Websocket::SendMsg(company_id, platform::WideToUtf8(text));
}
