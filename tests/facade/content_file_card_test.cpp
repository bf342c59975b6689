// The transfer data of file messages and the file card's parts and commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/ov_utils.h"
#include "content_fixture.h"
#include "facade/file_card.h"

using namespace chat_content;
using namespace content_test;

namespace {

// Checks the two steps that turn a file message into a card in the chat window. MakeFileTaskData
// reads a message into a MessageDataItem with way, direction and state, and BuildFileCardMessage
// turns such an item into 13 parts. Parts 0 to 3 are title, file name, description and large icon,
// 4 and 5 the state icon and its note, 6 to 8 the buttons, 9 to 11 their commands, and 12 the
// local path. The link of parts 0 to 11 is a change flag, "true" or "false". Whether the received
// file exists on disk also decides what some cards offer.
uiadaptor::MsgData FileMessage(int type, int sending_status, int reason) {
  auto file = std::make_shared<uiadaptor::MessageContentFile>();
  file->file_url = "oss/abc";
  file->original_file_name = "报告.pdf";
  file->file_full_path = "/home/u/报告.pdf";
  file->file_size = 2516582;
  file->transfer_failed_reason = reason;
  uiadaptor::MsgData m;
  m.msg_type = type;
  m.msg_from_uid = 42;
  m.sending_status = sending_status;
  m.contents.push_back(file);
  return m;
}

// Type 5 gives way 1 and type 100 way 2. Sending status 1, 2 or 3 gives direction 1, the other
// statuses here direction 2. The failure reason sets the state: 0 gives 10, -107 gives 7, -111
// gives 9. Reasons -114 and -115 mirror each other: -114 is 8 for direction 2 and 6 for direction
// 1, and -115 the reverse. The remaining reasons in the table fall to 6.
TEST(MakeFileTaskData, WayDirectionAndStateOfEachMessage) {
  struct Case {
    int type, sending_status, reason;
    int way, direction, state;
  } cases[] = {
      {5, 6, 0, 1, 2, 10},      {100, 6, 0, 2, 2, 10},   {5, 1, 0, 1, 1, 10},   {5, 2, 0, 1, 1, 10},
      {5, 3, 0, 1, 1, 10},      {5, 0, 0, 1, 2, 10},     {5, 4, 0, 1, 2, 10},   {5, 5, 0, 1, 2, 10},
      {100, 5, -107, 2, 2, 7},  {100, 2, -107, 2, 1, 7}, {100, 5, -114, 2, 2, 8}, {100, 2, -114, 2, 1, 6},
      {100, 2, -115, 2, 1, 8},  {100, 5, -115, 2, 2, 6}, {100, 5, -111, 2, 2, 9}, {100, 2, -111, 2, 1, 9},
      {100, 5, -109, 2, 2, 6},  {5, 5, -993, 1, 2, 6},
  };
  for (const Case& c : cases) {
    MessageDataItem item;
    ASSERT_TRUE(MakeFileTaskData(FileMessage(c.type, c.sending_status, c.reason), item));
    EXPECT_EQ(item.way, c.way) << c.type << " " << c.sending_status << " " << c.reason;
    EXPECT_EQ(item.direction, c.direction) << c.type << " " << c.sending_status << " " << c.reason;
    EXPECT_EQ(item.state, c.state) << c.type << " " << c.sending_status << " " << c.reason;
  }
}

TEST(MakeFileTaskData, FieldsAndOwnerAndRefusals) {
  SessionMessageMarks marks{8, 2, L"msg-8-2", 2516582, SESSION_MESSAGE_SENDING};
  MessageDataItem item;
  // The 77 and the 2 become the content's id and session type, while the sender uid comes from the
  // message.
  ASSERT_TRUE(MakeFileTaskData(FileMessage(5, 1, 0), item, 77, 2, marks));
  EXPECT_EQ(item.total_size, 2516582u);
  EXPECT_EQ(item.content.sender_uid, 42);
  EXPECT_EQ(item.content.file_id, L"oss/abc");
  EXPECT_EQ(item.content.local_path, L"/home/u/报告.pdf");
  EXPECT_EQ(item.content.file_name, L"报告.pdf");
  EXPECT_EQ(item.content.id, 77);
  EXPECT_EQ(item.content.session_type, 2);
  EXPECT_EQ(item.msg_id, 8);
  EXPECT_EQ(item.unsent_seq, 2);
  EXPECT_EQ(item.local_id, L"msg-8-2");
  EXPECT_EQ(item.msg_value, 2516582);
  EXPECT_EQ(item.msg_status, SESSION_MESSAGE_SENDING);

  uiadaptor::MsgData negative = FileMessage(5, 6, 0);
  // The cast holds because FileMessage puts a MessageContentFile at index 0.
  std::static_pointer_cast<uiadaptor::MessageContentFile>(negative.contents[0])->file_size = -5;
  ASSERT_TRUE(MakeFileTaskData(negative, item));
  EXPECT_EQ(item.total_size, 0u);  // never a wrapped huge size

  uiadaptor::MsgData not_a_file = FileMessage(1, 6, 0);
  // The file item is still there at index 1, so this refusal shows that the first item decides.
  uiadaptor::MsgData text_first = FileMessage(5, 6, 0);
  text_first.contents.insert(text_first.contents.begin(), std::make_shared<uiadaptor::MessageContentBase>());
  uiadaptor::MsgData empty = FileMessage(100, 6, 0);
  empty.contents.clear();
  uiadaptor::MsgData null_item = FileMessage(5, 6, 0);
  null_item.contents[0] = nullptr;
  // Set after the last successful fill, so a refused message that wrote this field would be
  // noticed below.
  item.local_id = L"untouched";
  for (const uiadaptor::MsgData* m : {&not_a_file, &text_first, &empty, &null_item}) EXPECT_FALSE(MakeFileTaskData(*m, item));
  EXPECT_EQ(item.local_id, L"untouched");
}

// Holds the temporary folders and one transfer record that a test alters between builds. gtest
// makes a new fixture for each test, so such changes do not reach the next one.
class FileCardTest : public ::testing::Test {
 protected:
  FileCardTest() {
    data_.total_size = 2516582;
    data_.content.id = 7;
    data_.content.session_type = 1;
    data_.content.sender_uid = 42;
    data_.content.file_id = L"oss/abc";
    data_.content.file_name = L"report.PDF";
    // Only the path is set here; the file is missing until Present() creates it.
    data_.content.local_path = f_.wpath("recv/report.PDF");
  }

  // Existence is what the card looks at, so an empty file is enough, whatever total_size says.
  void Present() {
    std::filesystem::create_directories(f_.path("recv"));
    fixtures::WriteFile(f_.path("recv/report.PDF"), "");  // an empty file is there
  }

  // A card built anew, or over `previous` parts.
  CSessionMessage Build(int status, int direction, int way, int state, bool update = false,
                        const std::vector<CSessionMessagePart>& previous = {}) {
    // Overwrites direction, way and state in data_ but leaves the name, id and path as the test
    // set them. The status goes in through the message's marks, and the builder may change it
    // there.
    CSessionMessage m;
    m.kind = SESSION_MESSAGE_FILE_CARD;
    m.parts = previous;
    m.marks.status = status;
    data_.direction = direction;
    data_.way = way;
    data_.state = state;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is only
    // recorded here.
    EXPECT_TRUE(BuildFileCardMessage(f_.context(), L"msg-5-0", L"", L"", L"", update, m, data_));
    return m;
  }

  // k runs from 0 to 2, matching the buttons at parts 6 to 8. Commands are stored URL-encoded and
  // are decoded here for comparing.
  static std::wstring Command(const CSessionMessage& m, int k) { return COvUtils::UrlDecode(m.parts.at(9 + k).text); }

  ContentFolders f_;
  MessageDataItem data_;
};

TEST_F(FileCardTest, StateEntriesOfEveryStatusAndTransfer) {
  const std::wstring path = f_.wpath("recv/report.PDF");
  // Ends at "filepath:" on purpose: the receive button's command adds "autosave", and the save-as
  // command leaves the value empty.
  const std::wstring download =
      L"download?msg-5-0?uid:42?fileid:oss/abc?filename:report.PDF?filesize:2516582?filepath:";
  // Marks an entry that the builder must leave as it was in the earlier parts.
  const std::wstring keep = L"kept";
  struct Case {
    const char* what;
    int status, direction, way, state;
    bool present;
    std::wstring icon, notes, buttons[3], commands[3], description;
    // Differs from status only for direct receives (direction 2, way 2) that failed: states 7 and
    // 8 turn status 2 into 5, and state 9 turns it into 4. An interrupted receive, state 6, stays
    // 2, and so do the failed sends.
    int final_status;
  } cases[] = {
      {"done offline receive, file missing", 3, 2, 1, 10, false, L"css/img/default/info.png", L"离线文件",
       {L"", L"接收", L"另存为"}, {L"", download + L"autosave", download}, L"暂无描述说明。", 3},
      {"done offline receive", 3, 2, 1, 10, true, L"css/img/default/success.png", L"完成",
       {L"", L"打开", L"打开文件夹"}, {L"", L"openfile?" + path, L"openfolder?" + path}, L"成功存至" + path, 3},
      {"done offline send", 3, 1, 1, 10, true, L"css/img/default/success.png", L"完成",
       {L"", L"打开", L"打开文件夹"}, {L"", L"openfile?" + path, L"openfolder?" + path}, L"成功发送离线文件。", 3},
      {"done direct send, file missing", 3, 1, 2, 10, false, L"css/img/default/success.png", L"完成",
       {L"", L"打开", L"打开文件夹"}, {L"", L"openfile?" + path, L"openfolder?" + path}, L"成功发送文件。", 3},
      {"sending", 1, 1, 2, 3, false, L"css/img/default/loading.gif", L"发送中...", {L"", L"", L"取消"},
       {L"", L"", L"cancle_transfer?msg-5-0?taskid:7_1_1_oss/abc"}, L"暂无描述说明。", 1},
      {"receiving", 1, 2, 1, 3, false, L"css/img/default/loading.gif", L"下载中...", {L"", L"", L"取消"},
       {L"", L"", L"cancle_transfer?msg-5-0?taskid:7_1_2_oss/abc"}, L"暂无描述说明。", 1},
      {"failed offline send", 2, 1, 1, 6, true, L"css/img/default/failed.png", L"失败", {L"", L"", L"重新发送"},
       {L"", L"", L"reupload?msg-5-0?fileid:oss/abc?filepath:" + path + L"?filesize:2516582?transfertype:offline"},
       L"您取消了传输或者传输被中断了。", 2},
      {"failed offline receive", 2, 2, 1, 6, false, L"css/img/default/failed.png", L"失败", {L"", L"", L"重新接收"},
       {L"", L"", L"redownload?msg-5-0?uid:42?fileid:oss/abc?filepath:" + path + L"?filesize:2516582"},
       L"暂无描述说明。", 2},
      {"direct receive cancelled here", 2, 2, 2, 7, false, L"css/img/default/cancel.png", L"取消",
       {L"", L"", keep}, {L"", L"", keep}, L"您取消了传输。", 5},
      {"direct receive cancelled by peer", 2, 2, 2, 8, false, L"css/img/default/cancel.png", L"取消",
       {L"", L"", keep}, {L"", L"", keep}, L"对方取消了传输。", 5},
      {"direct send cancelled here", 2, 1, 2, 7, false, L"css/img/default/cancel.png", L"取消", {L"", L"", keep},
       {L"", L"", keep}, L"您取消了传输。", 2},
      {"direct receive turned offline", 2, 2, 2, 9, false, L"css/img/default/info.png", L"信息",
       {L"", L"", keep}, {L"", L"", keep}, L"对方取消在线传输，转为发送离线文件", 4},
      {"direct send turned offline", 2, 1, 2, 9, false, L"css/img/default/failed.png", L"失败", {L"", L"", keep},
       {L"", L"", keep}, L"传输中断了。", 2},
      {"direct receive interrupted", 2, 2, 2, 6, false, L"css/img/default/failed.png", L"失败", {L"", L"", keep},
       {L"", L"", keep}, L"传输被中断了。", 2},
      {"information: no state entry", 4, 2, 2, 9, false, keep, keep, {keep, keep, keep}, {keep, keep, keep},
       L"暂无描述说明。", 4},
  };
  for (const Case& c : cases) {
    // The rows share one folder, so each must create or remove the file itself; otherwise it would
    // see what the row before left.
    if (c.present) Present();
    else std::filesystem::remove_all(f_.path("recv"));
    // Earlier entries; a kept command is never URL-encoded a second time.
    std::vector<CSessionMessagePart> previous(13);
    // Only the state entries are seeded. The description at index 2 starts empty, so the default
    // text expected in some rows is written by the build.
    for (int k = 4; k < 12; ++k) previous[k].text = keep;
    const CSessionMessage m = Build(c.status, c.direction, c.way, c.state, false, previous);
    ASSERT_EQ(m.parts.size(), 13u) << c.what;
    EXPECT_EQ(m.parts[4].text, c.icon) << c.what;
    EXPECT_EQ(m.parts[5].text, c.notes) << c.what;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(m.parts[6 + k].text, c.buttons[k]) << c.what << " button " << k;
      // Kept commands are compared raw, the built ones after decoding.
      EXPECT_EQ(c.commands[k] == keep ? m.parts[9 + k].text : Command(m, k), c.commands[k]) << c.what << " command " << k;
    }
    EXPECT_EQ(m.parts[2].text, c.description) << c.what;
    EXPECT_EQ(m.marks.status, c.final_status) << c.what;
  }
}

// A fresh card flags parts 0 to 11 as changed. An update clears the flag on the four fixed
// entries, except that the description is flagged when the new state writes one.
TEST_F(FileCardTest, ChangeFlagsAndFixedEntries) {
  Present();
  const CSessionMessage fresh = Build(1, 1, 1, 3);
  const CSessionMessage update = Build(1, 1, 1, 3, true);
  // With the file present, a finished offline receive writes where the file was saved, so part 2
  // is flagged as well.
  const CSessionMessage update_described = Build(3, 2, 1, 10, true);  // writes the description
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(fresh.parts[k].link, L"true") << k;
    EXPECT_EQ(update.parts[k].link, k < 4 ? L"false" : L"true") << k;
    EXPECT_EQ(update_described.parts[k].link, k < 4 && k != 2 ? L"false" : L"true") << k;
  }
  EXPECT_EQ(fresh.parts[0].id, L"msg-5-0");
  EXPECT_EQ(fresh.parts[2].id, L"oss/abc");
  EXPECT_EQ(fresh.parts[1].text, L"report.PDF");
  EXPECT_EQ(fresh.parts[12].text, f_.wpath("recv/report.PDF"));

  CSessionMessage m;
  data_.content.file_name = L"quarterly-report-final.docx";
  ASSERT_TRUE(BuildFileCardMessage(f_.context(), L"", L"", L"", L"", false, m, data_));
  // The long name is shown as its first seven characters, "...", and the extension, which gives
  // four dots in a row. The size is 2516582 / 1048576, about 2.4.
  EXPECT_EQ(m.parts[0].text, L"quarter....docx（2.4MB）");
  EXPECT_EQ(m.parts[1].text, L"quarterly-report-final.docx");
  EXPECT_EQ(m.parts[0].id.size(), 36u);  // a new card id
  EXPECT_EQ(m.parts[3].text, f_.wpath("res/file_icon/file_unknown.png"));

  // A title, description and image given by the caller replace the ones derived from the file, and
  // the title then carries no size.
  ASSERT_TRUE(BuildFileCardMessage(f_.context(), L"c1", L"标题", L"说明", L"/i/big.png", false, m, data_));
  EXPECT_EQ(m.parts[0].text, L"标题");
  EXPECT_EQ(m.parts[2].text, L"说明");
  EXPECT_EQ(m.parts[3].text, L"/i/big.png");
}

TEST_F(FileCardTest, LargeIconByLowerCaseExtensionOrTheUnknownIcon) {
  EXPECT_EQ(Build(1, 1, 1, 3).parts[3].text, f_.wpath("res/file_icon/file_pdf.png"));
  data_.content.file_name = L"noext";
  EXPECT_EQ(Build(1, 1, 1, 3).parts[3].text, f_.wpath("res/file_icon/file_unknown.png"));
  data_.content.file_name = L"report.PDF";
  // The name still ends in .PDF, so falling back here shows that the icon file itself is looked
  // for at build time.
  std::filesystem::remove(f_.path("res/file_icon/file_pdf.png"));
  EXPECT_EQ(Build(1, 1, 1, 3).parts[3].text, f_.wpath("res/file_icon/file_unknown.png"));
}

// A command's values are split at "?": a file name is carried safe and
// without "?", and a card whose file id or path holds "?" offers no command
// that carries them (the cancel command names the task as its last value).
TEST_F(FileCardTest, CommandsNeverHoldAQuestionMarkInsideAValue) {
  // The carried name is the last path component with "?" turned into "_": "../../x?y" becomes x_y,
  // and "a?filepath:/home/u/.bashrc" shrinks to .bashrc.
  struct NameCase {
    const wchar_t* name;
    const wchar_t* carried;
  } names[] = {
      {L"a?b.txt", L"filename:a_b.txt?"},
      {L"a?filepath:/home/u/.bashrc", L"filename:.bashrc?"},
      {L"../../x?y", L"filename:x_y?"},
      {L"季度 报告.pdf", L"filename:季度 报告.pdf?"},
  };
  for (const NameCase& c : names) {
    data_.content.file_name = c.name;
    // The file is not on disk, so the finished receive offers the download command, the one that
    // carries a file name.
    const CSessionMessage m = Build(3, 2, 1, 10);
    EXPECT_NE(Command(m, 1).find(c.carried), std::wstring::npos) << N(Command(m, 1));
    // The first and last match coincide, so the name has not added a second filepath value.
    EXPECT_EQ(Command(m, 1).find(L"?filepath:"), Command(m, 1).rfind(L"?filepath:")) << N(Command(m, 1));
  }
  data_.content.file_name = L"r.txt";
  for (const wchar_t* id : {L"oss/a?filepath:/tmp/x", L"oss/plain"}) {
    // Also serves as the expected emptiness below, so the plain id confirms that the commands are
    // there when nothing is wrong with the id.
    const bool unsafe = std::wstring(id).find(L'?') != std::wstring::npos;
    data_.content.file_id = id;
    const CSessionMessage receive = Build(3, 2, 1, 10);
    // The button keeps its label even when its command is left out.
    EXPECT_EQ(receive.parts[7].text, L"接收");
    EXPECT_EQ(receive.parts[10].text.empty(), unsafe) << N(id);
    EXPECT_EQ(receive.parts[11].text.empty(), unsafe) << N(id);
    EXPECT_EQ(Build(2, 2, 1, 6).parts[11].text.empty(), unsafe) << N(id);
    EXPECT_EQ(Build(2, 1, 1, 6).parts[11].text.empty(), unsafe) << N(id);
    EXPECT_FALSE(Build(1, 2, 1, 3).parts[11].text.empty()) << N(id);  // cancel
  }
  // Back to a plain id, so that only the path can be the reason for the empty commands.
  data_.content.file_id = L"oss/plain";
  data_.content.local_path = f_.wpath("recv/a?b");
  EXPECT_TRUE(Build(2, 2, 1, 6).parts[11].text.empty());
  EXPECT_TRUE(Build(2, 1, 1, 6).parts[11].text.empty());
  EXPECT_TRUE(Build(3, 2, 1, 10).parts[10].text.empty());
}

TEST_F(FileCardTest, CommandsAreUrlEncoded) {
  const CSessionMessage m = Build(3, 2, 1, 10);
  EXPECT_EQ(m.parts[10].text.find(L'?'), std::wstring::npos);
  EXPECT_EQ(m.parts[10].text.find(L'/'), std::wstring::npos);
  // Encoding the decoded command gives the stored text again, so it was encoded exactly once.
  EXPECT_EQ(m.parts[10].text, COvUtils::UrlEncode(Command(m, 1)));
}

}  // namespace
