/*
 * Turns a file message into a transfer record, and such a record into the row of message parts
 * that shows it as a card. MakeFileTaskData reads direction, way, state and file facts from the
 * message; BuildFileCardMessage then fills texts, icons, buttons and commands by fixed part index.
 * The card's look is chosen by message.marks.status, which must be set before the call and may be
 * changed by it; the record's own state only refines a failed direct transfer. Commands are texts
 * with "?" between their values, put together first and URL-encoded once at the end. Nothing is
 * shared between calls: what carries over from an earlier build lives in the message's parts.
 */
#include "facade/file_card.h"

#include <cinttypes>
#include <cwctype>
#include <memory>

#include "common/ov_utils.h"
#include "common/safe_file_name.h"
#include "common/string_format.h"
#include "facade/session_keys.h"
#include "platform/codepage/utf8.h"

namespace chat_content {

namespace {

// Flags kept as text, because they are stored in a part's link.
const wchar_t kTrue[] = L"true";
const wchar_t kFalse[] = L"false";

// Status icons go into the card as these relative paths; the large icon is looked up through
// context.Resource instead.
const wchar_t kIconInfo[] = L"css/img/default/info.png";
const wchar_t kIconSuccess[] = L"css/img/default/success.png";
const wchar_t kIconLoading[] = L"css/img/default/loading.gif";
const wchar_t kIconFailed[] = L"css/img/default/failed.png";
const wchar_t kIconCancel[] = L"css/img/default/cancel.png";

// Two codes count for one direction only: -114 when receiving, -115 when sending. So -114 with
// `sending` true is CARD_STATE_INTERRUPTED, as is any code not listed here.
int StateOfFailure(int reason, bool sending) {
  if (reason == 0) return CARD_STATE_DONE;
  if (reason == -107) return CARD_STATE_CANCELLED_HERE;
  if ((reason == -114 && !sending) || (reason == -115 && sending)) return CARD_STATE_CANCELLED_BY_PEER;
  if (reason == -111) return CARD_STATE_TURNED_OFFLINE;
  return CARD_STATE_INTERRUPTED;
}

std::string Utf8(const std::wstring& text) { return platform::WideToUtf8(text); }

// The file name as a command carries it: a safe local name without "?", the
// separator of the command's values.
std::string CommandFileName(const std::wstring& name) {
  std::string safe = util::MakeSafeFileName(Utf8(name));
  // Replacing single bytes is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
  // above, so none of them equals "?".
  for (char& c : safe)
    if (c == '?') c = '_';
  return safe;
}

// The card's texts as the commands need them.
struct CommandValues {
  std::string card_id, file_id, file_name, local_path;
  int64_t uid = 0;
  uint64_t size = 0;
  // A value holding "?" would move the following markers: such a card gets
  // no command that carries the value in the middle.
  bool splittable = false;
};

// Card "c1", uid 7, file id "f", name "a.txt" and size 10 give
// "download?c1?uid:7?fileid:f?filename:a.txt?filesize:10?filepath:autosave". Without `autosave`
// the text ends at "filepath:", which is the only difference between the two download buttons.
std::wstring Download(const CommandValues& v, bool autosave) {
  if (!v.splittable) return std::wstring();
  return platform::Utf8ToWide(StringFormat("download?%s?uid:%" PRId64 "?fileid:%s?filename:%s?filesize:%" PRIu64
                                           "?filepath:%s",
                                           v.card_id.c_str(), v.uid, v.file_id.c_str(), v.file_name.c_str(),
                                           v.size, autosave ? "autosave" : ""));
}

// The local path stands in the middle here, before the size, so a "?" in it would shift the values
// after it.
std::wstring Reupload(const CommandValues& v) {
  if (!v.splittable) return std::wstring();
  return platform::Utf8ToWide(StringFormat("reupload?%s?fileid:%s?filepath:%s?filesize:%" PRIu64
                                           "?transfertype:offline",
                                           v.card_id.c_str(), v.file_id.c_str(), v.local_path.c_str(), v.size));
}

std::wstring Redownload(const CommandValues& v) {
  if (!v.splittable) return std::wstring();
  return platform::Utf8ToWide(StringFormat("redownload?%s?uid:%" PRId64 "?fileid:%s?filepath:%s?filesize:%" PRIu64,
                                           v.card_id.c_str(), v.uid, v.file_id.c_str(), v.local_path.c_str(),
                                           v.size));
}

std::wstring LowerCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// "Report.PDF" looks for "file_icon/file_pdf.png". A name without an extension looks for
// "file_icon/file_.png"; whenever the file is not there, the unknown icon is used.
std::wstring LargeIconOf(const ChatContentContext& context, const std::wstring& file_name) {
  std::wstring ext = COvUtils::GetFileExtension(file_name);
  if (!ext.empty()) ext.erase(0, 1);  // the dot
  const std::wstring icon = context.Resource(L"file_icon/file_" + LowerCase(ext) + L".png");
  if (COvUtils::IsFileExist(icon, true)) return icon;
  return context.Resource(L"file_icon/file_unknown.png");
}

}  // namespace

// Only the first content is read. On false `out` is untouched, since the record is built aside and
// moved in at the end; on true it is replaced whole, so fields set in it beforehand are lost.
bool MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out) {
  if (message.msg_type != uiadaptor::MSG_TYPE_FILE && message.msg_type != uiadaptor::MSG_TYPE_DIRECT_FILE) return false;
  if (message.contents.empty() || !message.contents.front() ||
      message.contents.front()->GetType() != 5)
    return false;
  const auto* file = dynamic_cast<const uiadaptor::MessageContentFile*>(message.contents.front().get());
  if (file == nullptr) return false;

  MessageDataItem item;
  item.way = message.msg_type == uiadaptor::MSG_TYPE_DIRECT_FILE ? FILE_WAY_DIRECT : FILE_WAY_OBJECT_STORE;
  const int status = message.sending_status;
  // Direction comes from the sending status alone, not from the sender's uid: these three mean
  // sending, a failed send included, and any other status means receiving.
  const bool sending = status == uiadaptor::SENDING_STATUS_SENDING || status == uiadaptor::SENDING_STATUS_SEND_FAILED ||
                       status == uiadaptor::SENDING_STATUS_SENT;
  item.direction = sending ? FILE_DIRECTION_SEND : FILE_DIRECTION_RECEIVE;
  item.state = StateOfFailure(file->transfer_failed_reason, sending);
  // A negative size becomes 0; cast directly, -1 would turn into 18446744073709551615.
  item.total_size = file->file_size > 0 ? static_cast<uint64_t>(file->file_size) : 0;
  item.content.sender_uid = message.msg_from_uid;
  item.content.file_id = platform::Utf8ToWide(file->file_url);
  item.content.local_path = platform::Utf8ToWide(file->file_full_path);
  item.content.file_name = platform::Utf8ToWide(file->original_file_name);
  out = std::move(item);
  return true;
}

bool MakeFileTaskData(const uiadaptor::MsgData& message, MessageDataItem& out, int64_t identity_id,
                      int session_type, const SessionMessageMarks& marks) {
  // Must run first, as it replaces all of `out`; the session's fields are added afterwards.
  if (!MakeFileTaskData(message, out)) return false;
  out.content.id = identity_id;
  out.content.session_type = session_type;
  out.msg_id = marks.msg_id;
  out.unsent_seq = marks.unsent_seq;
  out.local_id = marks.local_id;
  out.msg_value = marks.value;
  out.msg_status = marks.status;
  return true;
}

bool BuildFileCardMessage(const ChatContentContext& context, const std::wstring& card_id,
                          const std::wstring& title, const std::wstring& description,
                          const std::wstring& large_icon, bool update, CSessionMessage& message,
                          const MessageDataItem& data) {
  std::vector<CSessionMessagePart>& parts = message.parts;
  // Grows only, so a card built before keeps its parts, and entries this call does not write keep
  // their texts.
  if (parts.size() < CARD_PART_COUNT) parts.resize(CARD_PART_COUNT);
  // Both loops rely on the order of the part indices. An update marks the title to large icon
  // range "false" although the texts are written again below; set_description turns the
  // description's mark back to "true".
  for (int k = CARD_TITLE; k <= CARD_LARGE_ICON; ++k) parts[k].link = update ? kFalse : kTrue;
  for (int k = CARD_SMALL_ICON; k < CARD_LOCAL_PATH; ++k) parts[k].link = kTrue;

  // An empty `card_id` gets a new id on each call, so rebuilding an existing card needs its own id
  // passed in.
  const std::wstring id = card_id.empty() ? COvUtils::CreateUuid(L"", true) : card_id;
  const MessageContentInfo& content = data.content;
  const std::wstring& path = content.local_path;
  parts[CARD_TITLE].id = id;
  parts[CARD_DESCRIPTION].id = content.file_id;
  // Names the transfer for the cancel command. It needs content.id and session_type, which only
  // the longer MakeFileTaskData sets.
  const std::wstring task_id =
      FileTaskKey(content.id, content.session_type, data.direction, content.file_id).GetText();

  parts[CARD_TITLE].text = !title.empty() ? title
                                          : COvUtils::ShortenMiddle(content.file_name, 5, 12) + L"（" +
                                                COvUtils::FormatFileSize(data.total_size) + L"）";
  parts[CARD_TITLE_TIP].text = content.file_name;
  parts[CARD_DESCRIPTION].text = !description.empty() ? description : L"暂无描述说明。";
  parts[CARD_LARGE_ICON].text = !large_icon.empty() ? large_icon : LargeIconOf(context, content.file_name);
  parts[CARD_LOCAL_PATH].text = path;

  CommandValues values;
  values.card_id = Utf8(id);
  values.file_id = Utf8(content.file_id);
  values.file_name = CommandFileName(content.file_name);
  values.local_path = Utf8(path);
  values.uid = content.sender_uid;
  values.size = data.total_size;
  // The file name is not tested because CommandFileName has already replaced its "?". The test is
  // one for all three commands, so a "?" in the local path also empties the download command,
  // which does not carry that path.
  values.splittable = id.find(L'?') == std::wstring::npos && content.file_id.find(L'?') == std::wstring::npos &&
                      path.find(L'?') == std::wstring::npos;

  const bool sending = data.direction == FILE_DIRECTION_SEND;
  const bool offline = data.way == FILE_WAY_OBJECT_STORE;
  // The entries this call writes; only they are URL-encoded below, so that
  // an entry kept from an earlier build is not encoded twice.
  bool commands_written[3] = {false, false, false};
  auto set_state = [&](const wchar_t* icon, const wchar_t* notes) {
    parts[CARD_SMALL_ICON].text = icon;
    parts[CARD_NOTES].text = notes;
  };
  // Buttons and commands 1 to `count`; the rest stay as they are.
  auto set_buttons = [&](const std::wstring* captions, const std::wstring* commands, int count) {
    // `count` may be at most 3, the size of commands_written, and both arrays must hold that many
    // entries.
    for (int k = 0; k < count; ++k) {
      parts[CARD_BUTTON_1 + k].text = captions[k];
      parts[CARD_COMMAND_1 + k].text = commands[k];
      commands_written[k] = true;
    }
  };
  auto set_description = [&](const std::wstring& text) {
    // Replaces the description written above, even one the caller gave.
    parts[CARD_DESCRIPTION].text = text;
    parts[CARD_DESCRIPTION].link = kTrue;
  };

  switch (message.marks.status) {
    case SESSION_MESSAGE_DONE:
      // Direction is not asked: a sent offline file whose local copy is gone is offered for
      // download too. A direct transfer skips the disk check and shows as done.
      if (offline && !COvUtils::IsFileExist(path, true)) {
        set_state(kIconInfo, L"离线文件");
        const std::wstring captions[3] = {L"", L"接收", L"另存为"};
        const std::wstring commands[3] = {L"", Download(values, true), Download(values, false)};
        set_buttons(captions, commands, 3);
      } else {
        set_state(kIconSuccess, L"完成");
        const std::wstring captions[3] = {L"", L"打开", L"打开文件夹"};
        // The path is the last value, so a "?" in it moves no other value and `splittable` is not
        // needed.
        const std::wstring commands[3] = {L"", L"openfile?" + path, L"openfolder?" + path};
        set_buttons(captions, commands, 3);
        if (!sending)
          set_description(L"成功存至" + path);
        else
          set_description(offline ? L"成功发送离线文件。" : L"成功发送文件。");
      }
      break;
    case SESSION_MESSAGE_SENDING: {
      set_state(kIconLoading, sending ? L"发送中..." : L"下载中...");
      const std::wstring captions[3] = {L"", L"", L"取消"};
      const std::wstring commands[3] = {L"", L"",
                                        platform::Utf8ToWide("cancle_transfer?" + values.card_id + "?taskid:") +
                                            task_id};
      // The empty entries clear captions and commands left from an earlier state of the card.
      set_buttons(captions, commands, 3);
      break;
    }
    case SESSION_MESSAGE_FAILED:
      // The failure's cause is not looked at here: each failed offline transfer offers a retry.
      // When receiving, the description written above stays.
      if (offline) {
        set_state(kIconFailed, L"失败");
        const std::wstring captions[3] = {L"", L"", sending ? L"重新发送" : L"重新接收"};
        const std::wstring commands[3] = {L"", L"", sending ? Reupload(values) : Redownload(values)};
        set_buttons(captions, commands, 3);
        if (sending) set_description(L"您取消了传输或者传输被中断了。");
      } else {
        const std::wstring empty[2];
        set_buttons(empty, empty, 2);  // the third button and command stay as they are
        if (data.state == CARD_STATE_CANCELLED_HERE) {
          set_state(kIconCancel, L"取消");
          set_description(L"您取消了传输。");
        } else if (data.state == CARD_STATE_CANCELLED_BY_PEER) {
          set_state(kIconCancel, L"取消");
          set_description(L"对方取消了传输。");
        } else if (data.state == CARD_STATE_TURNED_OFFLINE && !sending) {
          set_state(kIconInfo, L"信息");
          set_description(L"对方取消在线传输，转为发送离线文件");
          // The status changes along with the look, so the caller gets back a message that no
          // longer counts as failed.
          message.marks.status = SESSION_MESSAGE_INFORMATION;
        } else {
          set_state(kIconFailed, L"失败");
          set_description(sending ? L"传输中断了。" : L"传输被中断了。");
        }
        // Only the receiving side becomes cancelled; a sender's card shows the cancel icon but
        // keeps the failed status.
        if (!sending && (data.state == CARD_STATE_CANCELLED_HERE || data.state == CARD_STATE_CANCELLED_BY_PEER))
          message.marks.status = SESSION_MESSAGE_CANCELLED;
      }
      break;
    // Any other status leaves state icon, notes, buttons and commands as they were; only the
    // common texts, ids and marks above have been written.
    default:
      break;
  }

  // The whole command is encoded, its separators included. Encoding a kept entry again would turn
  // "%3F" into "%253F".
  for (int k = 0; k < 3; ++k)
    if (commands_written[k]) parts[CARD_COMMAND_1 + k].text = COvUtils::UrlEncode(parts[CARD_COMMAND_1 + k].text);
  return true;
}

}  // namespace chat_content
