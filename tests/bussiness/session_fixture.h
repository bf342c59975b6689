// A signed-in client over the scripted link with its real user database, and
// small builders of session and message records, for the session and message
// cache tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bussiness/background_thread_util.h"
#include "bussiness/cache_routines.h"
#include "bussiness/chat_message_routines.h"
#include "client_harness.h"
#include "records/message_content.h"
#include "store/database_util.h"

namespace testing_support {

// Signs a client in over the scripted link and gives the tests direct access to its cache,
// threads, routines, store and script. The record builders fill in only what the merges compare
// and leave the rest at the record's defaults, so a test sets read positions, unread counts or
// drafts itself. The uid below is the one the script answers a sign-in with by default, so the
// built records belong to the signed-in user. Tests that merge or look up sessions call
// LoadSessions first.
constexpr int kOwnUid = 1001;

// The own uid comes first in the member list and the peer second. The peer field of the record is
// left unset, so code under test has to work it out from the list.
inline uiadaptor::SessionData TwoMan(int id, int peer, int last_id, int64_t time) {
  uiadaptor::SessionData s;
  s.session_id = id;
  s.session_type = 1;
  s.muti_persion_session_uid_list = {kOwnUid, peer};
  s.last_message_id = last_id;
  s.latest_message_date_time = time;
  s.message_type = 1;
  s.latest_message_text = "hi";
  return s;
}

// Members are taken as given, so the caller must include the own uid where it is wanted.
inline uiadaptor::SessionData Group(int id, const std::vector<int>& members, int last_id, int64_t time) {
  uiadaptor::SessionData s;
  s.session_id = id;
  s.session_type = 2;
  s.muti_persion_session_uid_list = members;
  s.last_message_id = last_id;
  s.latest_message_date_time = time;
  s.message_type = 1;
  return s;
}

inline uiadaptor::MessageContentPtr TextItem(const std::string& text) {
  auto item = std::make_shared<uiadaptor::MessageContentBase>();
  item->text = text;
  return item;
}

// A server message of a session (its stored key is its own key).
inline uiadaptor::MsgData ServerMessage(int session_id, int msg_id, int previous = 0, int from = 2002,
                                        int session_type = 2) {
  uiadaptor::MsgData m;
  m.session_id = session_id;
  m.session_type = session_type;
  m.msg_type = 1;
  m.msg_id = m.pre_msg_id = msg_id;
  m.msg_from_uid = from;
  // The time grows with the id, so message 9 has time 1700000000009. Sessions seeded with matching
  // times are then neither ahead of nor behind their newest message.
  m.msg_update_time = 1700000000000LL + msg_id;
  m.previous_msg_id_of_this_session_in_server = previous;
  m.contents = {TextItem("m" + std::to_string(msg_id))};
  return m;
}

class SignedInClient : public ::testing::Test {
 protected:
  void SetUp() override {
    uiadaptor::LoginRsp reply;
    // The call's result only says that an answer came. Whether the server accepted the sign-in is
    // in the reply's own code.
    ASSERT_EQ(client_.Login(reply), 0);
    ASSERT_EQ(reply.m_rcode, 0);
  }
  bussiness::CacheRoutines& cache() { return *client_.adaptor->Cache(); }
  bussiness::BackgroundThreadUtil& threads() { return *client_.adaptor->Threads(); }
  bussiness::ChatMessageRoutines& routines() { return *client_.adaptor->Routines(); }
  util::DatabaseUtil& store() { return *client_.adaptor->Store(); }
  LinkScript& script() { return *client_.script; }

  std::vector<uiadaptor::SessionData> StoredSessions() {
    std::vector<uiadaptor::SessionData> list;
    EXPECT_TRUE(store().GetSessionCache(kOwnUid, {}, &list));
    return list;
  }
  // The stored messages of a session, newest first.
  std::vector<uiadaptor::MsgData> StoredMessages(int session_id, int peer = 0) {
    // Session id 0 together with a peer finds the messages kept before their session existed.
    std::vector<uiadaptor::MsgData> list;
    EXPECT_TRUE(store().GetMessageDataCache(kOwnUid, session_id, peer, 0, 0, 1000, false, &list));
    return list;
  }
  // Loads the (empty) stored list so that the cache counts as loaded.
  void LoadSessions() {
    std::vector<uiadaptor::SessionData> list;
    // The list itself is dropped; what counts is its effect on the cache. Before this,
    // GetOrLoadSessionForMessage refuses even a session the server knows.
    ASSERT_TRUE(cache().GetLatestSessionsFromDB(kOwnUid, list));
  }
  // Names given here are known to the cache, so a session refresh does not ask the server for
  // those users.
  void Names(const std::vector<std::pair<int, std::string>>& names) {
    std::vector<uiadaptor::UserShortInfoData> list;
    for (const auto& [uid, name] : names) list.push_back({uid, name, "", 0});
    cache().StoreUserShortInfoList(kOwnUid, list);
  }

  // The test framework builds a new fixture object for each test, so no client carries over from
  // one to the next.
  ClientHarness client_;
};

}  // namespace testing_support
