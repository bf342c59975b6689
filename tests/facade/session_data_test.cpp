// One session's shown and sending messages, members and marks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "facade/session_data.h"

namespace {

// The id 80 matches the sessions built below, and seq goes into unsent_seq. The value is free for
// a test to tell apart messages with equal numbers.
CSessionMessage Message(int msg_id, int seq, const std::wstring& local_id, int64_t value = 0) {
  CSessionMessage m;
  m.id = 80;
  m.marks.msg_id = msg_id;
  m.marks.unsent_seq = seq;
  m.marks.local_id = local_id;
  m.marks.value = value;
  m.marks.status = SESSION_MESSAGE_DONE;
  return m;
}

CSessionMessagePart Image(const std::wstring& id, const std::wstring& shown) {
  CSessionMessagePart p;
  p.kind = MESSAGE_PART_IMAGE;
  p.id = id;
  p.text = shown;
  return p;
}

// Lists the shown messages from front to back, so comparing with a list checks order as well as
// content.
std::vector<std::wstring> LocalIds(const CSessionData& data) {
  std::vector<std::wstring> ids;
  for (const CSessionMessage& m : data.GetMessages()) ids.push_back(m.marks.local_id);
  return ids;
}

// Each message is told apart by its value as well as its local id.
std::vector<int64_t> Values(const CSessionData& data) {
  std::vector<int64_t> values;
  for (const CSessionMessage& m : data.GetMessages()) values.push_back(m.marks.value);
  return values;
}

TEST(SessionData, AddMessagesKeepsPageOrder) {
  CSessionData data(80, 2);
  data.AddMessages({Message(3, 0, L"C")}, false);
  // A page added in front goes in as a block: A, B before C gives A, B, C, not B, A, C.
  data.AddMessages({Message(1, 0, L"A"), Message(2, 0, L"B")}, true);
  EXPECT_EQ(LocalIds(data), (std::vector<std::wstring>{L"A", L"B", L"C"}));
  data.AddMessages({Message(4, 0, L"D"), Message(5, 0, L"E")}, false);
  EXPECT_EQ(LocalIds(data), (std::vector<std::wstring>{L"A", L"B", L"C", L"D", L"E"}));
  // An empty page is accepted and leaves the five messages alone.
  data.AddMessages({}, true);
  EXPECT_EQ(LocalIds(data).size(), 5u);
}

TEST(SessionData, AdvanceLastMark) {
  CSessionData data(80, 2);
  SessionMessageMarks seed;
  // The seed leaves both numbers at their defaults, so the first step below still meets empty
  // marks, while the other fields have values whose loss would show.
  seed.local_id = L"msg-0-0";
  seed.value = 99;
  seed.status = 4;
  data.SetLastMarks(seed);
  data.SetFirstMarks(seed);

  // The steps run in order on one object, so each expected row depends on the rows before it.
  // Moving or removing one changes what the later ones must give.
  const struct {
    int msg_id, seq;
    int first_id, first_seq, last_id, last_seq;
  } steps[] = {
      {105, 0, 105, 0, 105, 0},  // empty marks: both move
      {104, 3, 105, 0, 105, 0},  // older: nothing
      {105, 0, 105, 0, 105, 0},  // equal: nothing
      {105, 1, 105, 0, 105, 1},  // newer sequence: only the last marks
      {106, -5, 105, 0, 106, -5},
      {-1, 9, 105, 0, 106, -5},  // compared signed
  };
  for (const auto& s : steps) {
    // The message id is compared first and the sequence only on a tie: (105, 1) passes (105, 0),
    // and (106, -5) passes (105, 1) despite its lower sequence.
    data.AdvanceLastMark(s.msg_id, s.seq);
    SessionMessageMarks first, last;
    data.GetFirstMarks(first);
    data.GetLastMarks(last);
    EXPECT_EQ(first.msg_id, s.first_id) << s.msg_id << "," << s.seq;
    EXPECT_EQ(first.unsent_seq, s.first_seq) << s.msg_id << "," << s.seq;
    EXPECT_EQ(last.msg_id, s.last_id) << s.msg_id << "," << s.seq;
    EXPECT_EQ(last.unsent_seq, s.last_seq) << s.msg_id << "," << s.seq;
    // The other fields of the marks stay.
    for (const SessionMessageMarks* m : {&first, &last}) {
      EXPECT_EQ(m->local_id, L"msg-0-0");
      EXPECT_EQ(m->value, 99);
      EXPECT_EQ(m->status, 4);
    }
  }
}

TEST(SessionData, ExchangeLastTimeGivesTheTimeItReplacesAndKeepsTheRest) {
  CSessionData data(80, 2);
  SessionMessageMarks seed;
  seed.msg_id = 7;
  seed.unsent_seq = 2;
  seed.local_id = L"msg-7-2";
  seed.value = 99;
  seed.status = 4;
  data.SetLastMarks(seed);
  // The call stores 150 and hands back the 99 it replaces, so a caller gets both in one step.
  EXPECT_EQ(data.ExchangeLastTime(150), 99);
  EXPECT_EQ(data.ExchangeLastTime(120), 150);  // an older time is taken as well
  SessionMessageMarks last;
  data.GetLastMarks(last);
  EXPECT_EQ(last.value, 120);
  EXPECT_EQ(last.msg_id, 7);
  EXPECT_EQ(last.unsent_seq, 2);
  EXPECT_EQ(last.local_id, L"msg-7-2");
  EXPECT_EQ(last.status, 4);
}

TEST(SessionData, AdvanceLastMarkAndTimeDoesWhatTheTwoCallsDo) {
  struct Step {
    int msg_id, unsent_seq;
    int64_t time;
  };
  // First marks taken from (0, 0), newer and older numbers, older times.
  const Step steps[] = {{5, 0, 100}, {5, 2, 90}, {4, 9, 300}, {-1, 0, 0}, {7, 0, 200}, {7, 0, 250}};
  // Both objects get the same steps, one through the combined call and two through the separate
  // calls, and must agree after each step.
  CSessionData one(80, 1), two(80, 1);
  for (const Step& s : steps) {
    two.AdvanceLastMark(s.msg_id, s.unsent_seq);
    // Gives the time of the step before, whether or not the marks moved: 100 for the second step,
    // 90 for the third.
    const int64_t want = two.ExchangeLastTime(s.time);
    EXPECT_EQ(one.AdvanceLastMarkAndTime(s.msg_id, s.unsent_seq, s.time), want) << s.msg_id << "/" << s.unsent_seq;
    SessionMessageMarks a, b;
    one.GetLastMarks(a);
    two.GetLastMarks(b);
    EXPECT_EQ(std::make_tuple(a.msg_id, a.unsent_seq, a.value), std::make_tuple(b.msg_id, b.unsent_seq, b.value));
    one.GetFirstMarks(a);
    two.GetFirstMarks(b);
    EXPECT_EQ(std::make_pair(a.msg_id, a.unsent_seq), std::make_pair(b.msg_id, b.unsent_seq));
  }
  SessionMessageMarks last;
  one.GetLastMarks(last);
  // (4, 9) and (-1, 0) do not pass (5, 2), but (7, 0) does. The last step has equal numbers, so
  // only its time, 250, is taken.
  EXPECT_EQ(std::make_tuple(last.msg_id, last.unsent_seq, last.value), std::make_tuple(7, 0, int64_t{250}));
}

TEST(SessionData, FirstMarksAreTheStoredOnesNotTheFirstShownEntry) {
  CSessionData data(80, 2);
  SessionMessageMarks oldest;
  oldest.msg_id = 500;
  oldest.unsent_seq = 2;
  data.SetFirstMarks(oldest);
  // The front entry is a time row with numbers (0, 0). Reading the first marks from the shown list
  // would give 0 here instead of 500.
  data.AddMessages({Message(0, 0, L"__TIME__"), Message(500, 2, L"msg-500-2")}, true);
  SessionMessageMarks first;
  data.GetFirstMarks(first);
  EXPECT_EQ(first.msg_id, 500);
  EXPECT_EQ(first.unsent_seq, 2);
}

TEST(SessionData, NewestMatchWins) {
  CSessionData data(80, 2);
  data.AddMessages({Message(7, 1, L"msg-7-1", 1), Message(8, 0, L"msg-8-0", 2),
                    Message(7, 1, L"msg-7-1", 3)},
                   false);

  // UpdateMessageState: the newer of two with the same numbers changes.
  SessionMessageMarks state;
  state.msg_id = 7;
  state.unsent_seq = 1;
  state.local_id = L"msg-9-0";
  state.value = 30;
  state.status = SESSION_MESSAGE_FAILED;
  // The match is by msg_id and unsent_seq, searched from the newest. The entry at index 2 changes,
  // its local id included, and the equal one at index 0 stays.
  EXPECT_TRUE(data.UpdateMessageState(state));
  auto shown = data.GetMessages();
  EXPECT_EQ(shown[0].marks.local_id, L"msg-7-1");
  EXPECT_EQ(shown[0].marks.value, 1);
  EXPECT_EQ(shown[2].marks.local_id, L"msg-9-0");
  EXPECT_EQ(shown[2].marks.value, 30);
  EXPECT_EQ(shown[2].marks.status, SESSION_MESSAGE_FAILED);
  EXPECT_EQ(shown[2].marks.msg_id, 7);  // the numbers are the match, not replaced
  // The id 7 exists but not with sequence 2; both numbers must match.
  state.msg_id = 7;
  state.unsent_seq = 2;
  EXPECT_FALSE(data.UpdateMessageState(state));

  // FindMessage and RemoveMessage: the newest with the local id.
  data.AddMessages({Message(7, 1, L"msg-7-1", 4)}, false);
  // The values now run 1, 2, 30, 4, and only the first and the last still carry the local id
  // msg-7-1.
  CSessionMessage found;
  EXPECT_TRUE(data.FindMessage(L"msg-7-1", found));
  EXPECT_EQ(found.marks.value, 4);
  // Takes out one message, the one with value 4, not each one with this local id.
  EXPECT_TRUE(data.RemoveMessage(L"msg-7-1"));
  EXPECT_EQ(Values(data), (std::vector<int64_t>{1, 2, 30}));
  EXPECT_TRUE(data.FindMessage(L"msg-7-1", found));
  // The entry with value 30 was renamed to msg-9-0 above, so the search passes it and reaches the
  // oldest entry.
  EXPECT_EQ(found.marks.value, 1);
  EXPECT_FALSE(data.FindMessage(L"msg-1-1", found));
  EXPECT_FALSE(data.RemoveMessage(L"msg-1-1"));
  EXPECT_EQ(Values(data).size(), 3u);
}

TEST(SessionData, UpdateImageItemTouchesOnlyTheFirstMatch) {
  CSessionData data(80, 2);
  CSessionMessage older = Message(1, 0, L"msg-1-0");
  older.parts = {Image(L"img", L"old")};
  CSessionMessage newer = Message(2, 0, L"msg-2-0");
  CSessionMessagePart text;
  text.kind = MESSAGE_PART_TEXT;
  text.id = L"img";  // same id, not an image
  // The wanted id appears three times here: on a text part, which must be skipped, and on two
  // images, of which only the first may change.
  newer.parts = {text, Image(L"other", L"o"), Image(L"img", L"a"), Image(L"img", L"b")};
  CSessionMessage newest = Message(3, 0, L"msg-3-0");
  newest.parts = {Image(L"other", L"o")};
  data.AddMessages({older, newer, newest}, false);

  CSessionMessagePart update;
  update.id = L"img";
  update.text = L"/cache/small_img.png";
  update.link = L"/images/img.png";
  // The search goes from the newest message back but from front to back inside a message. The
  // newest has no such image, so index 2 of the middle one is hit and the search ends there.
  EXPECT_TRUE(data.UpdateImageItem(update));
  const auto shown = data.GetMessages();
  EXPECT_EQ(shown[0].parts[0].text, L"old");
  EXPECT_EQ(shown[1].parts[0].text, L"");
  EXPECT_EQ(shown[1].parts[2].text, L"/cache/small_img.png");
  EXPECT_EQ(shown[1].parts[2].link, L"/images/img.png");
  EXPECT_EQ(shown[1].parts[3].text, L"b");
  EXPECT_EQ(shown[2].parts[0].text, L"o");
  update.id = L"none";
  EXPECT_FALSE(data.UpdateImageItem(update));
}

TEST(SessionData, SendingMessages) {
  CSessionData data(80, 2);
  data.AddSendingMessage(Message(10, 1, L"a", 1));
  data.AddSendingMessage(Message(10, 2, L"b", 2));
  // Repeats the numbers (10, 1) with another value, so the value shows which of the two a call
  // picked.
  data.AddSendingMessage(Message(10, 1, L"c", 3));
  CSessionMessage found;
  EXPECT_TRUE(data.FindSendingMessage(10, 1, found));
  // Here the earliest added wins, the reverse of the search in the shown messages.
  EXPECT_EQ(found.marks.value, 1);  // the first with both numbers
  EXPECT_FALSE(data.FindSendingMessage(11, 1, found));
  // Removes one entry only, so the next search with the same numbers finds the later one, value 3.
  EXPECT_TRUE(data.RemoveSendingMessage(10, 1));
  EXPECT_TRUE(data.FindSendingMessage(10, 1, found));
  EXPECT_EQ(found.marks.value, 3);
  EXPECT_FALSE(data.RemoveSendingMessage(10, 3));
  EXPECT_TRUE(data.GetMessages().empty());  // sending is apart from shown
}

TEST(SessionData, FindMemberIndex) {
  CSessionData data(80, 2);
  // The member 12 stands at places 2 and 6, to show that the first place is reported.
  data.SetMembers({11, 12, 13, 14, 15, 12});
  const struct {
    int64_t uid;
    int limit;
    // Counted from 1, since 0 means that the member was not found.
    int index;
  } cases[] = {
      {11, 0, 1}, {15, 0, 5}, {12, 0, 2},  // the first occurrence
      {15, 4, 0}, {14, 4, 4}, {11, 1, 1}, {12, 1, 0},
      {15, -1, 5},  // no positive limit: all members
      {15, 100, 5}, {99, 0, 0},
  };
  // A positive limit looks at that many members from the front: with 4, member 14 is found at
  // place 4 and member 15 at place 5 is not. A limit beyond the list is harmless.
  for (const auto& c : cases)
    EXPECT_EQ(data.FindMemberIndex(c.uid, c.limit), c.index) << c.uid << " limit " << c.limit;
}

TEST(SessionData, ResetKeepsMembers) {
  CSessionData data(80, 2);
  data.SetMembers({11, 12});
  data.AddMessages({Message(1, 0, L"a")}, false);
  data.AddSendingMessage(Message(2, 1, L"b"));
  // From empty marks this moves the first marks too, so Reset has something to clear in both.
  data.AdvanceLastMark(5, 0);
  SessionMessageMarks marks;
  marks.local_id = L"x";
  marks.value = 7;
  marks.status = 3;
  data.SetLastMarks(marks);

  data.Reset();
  EXPECT_TRUE(data.GetMessages().empty());
  CSessionMessage found;
  EXPECT_FALSE(data.FindSendingMessage(2, 1, found));
  for (bool first : {true, false}) {
    SessionMessageMarks m;
    // Filled beforehand so that a getter which leaves the caller's field alone is caught; an empty
    // stored text must overwrite it.
    m.local_id = L"stale";
    first ? data.GetFirstMarks(m) : data.GetLastMarks(m);
    EXPECT_EQ(m.msg_id, 0);
    EXPECT_EQ(m.unsent_seq, 0);
    EXPECT_EQ(m.local_id, L"");
    EXPECT_EQ(m.value, 0);
    EXPECT_EQ(m.status, 0);
  }
  // Members, id and type describe the session itself and outlive the reset, unlike messages and
  // marks.
  EXPECT_EQ(data.FindMemberIndex(12, 0), 2);
  EXPECT_EQ(data.GetId(), 80);
  EXPECT_EQ(data.GetType(), 2);
}

TEST(SessionData, AResetDropsWhatWasShownAndKeepsWhatCameWhileItFreed) {
  CSessionData data(80, 1);
  for (int i = 1; i <= 600; ++i) data.AddMessages({Message(i, 0, L"m")}, false);
  data.Reset();
  // Messages added straight after the reset, at the back and then in front, must line up as 10,
  // 11, 20, 21 with none of the 600 old ones among them.
  data.AddMessages({Message(20, 0, L"c"), Message(21, 0, L"d")}, false);
  data.AddMessages({Message(10, 0, L"a"), Message(11, 0, L"b")}, true);
  std::vector<int> ids;
  for (const CSessionMessage& m : data.GetMessages()) ids.push_back(m.marks.msg_id);
  EXPECT_EQ(ids, (std::vector<int>{10, 11, 20, 21}));

  // Resets racing an adder: each drops what was there when it began, so what
  // is left is the adder's last messages, none missing in between.
  data.Reset();
  constexpr int kAdded = 20000;
  // The only thread that adds during the race, with rising ids, so any run of surviving messages
  // must be gapless.
  std::thread adder([&] {
    for (int i = 1; i <= kAdded; ++i) data.AddMessages({Message(i, 0, L"m")}, false);
  });
  // The resets run on this thread while the adder works, and each may fall between any two
  // additions.
  for (int i = 0; i < 200; ++i) data.Reset();
  adder.join();
  // Added once the adder and the resets are done, so the list cannot be empty even if the last
  // reset dropped everything before it.
  data.AddMessages({Message(kAdded + 1, 0, L"m")}, false);
  const std::vector<CSessionMessage> left = data.GetMessages();
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back().marks.msg_id, kAdded + 1);
  // A gap, such as 41 followed by 43, would mean that a reset dropped a message while keeping an
  // older one. ASSERT stops at the first gap instead of reporting thousands.
  for (size_t i = 1; i < left.size(); ++i) ASSERT_EQ(left[i].marks.msg_id, left[i - 1].marks.msg_id + 1) << i;
}

}  // namespace
