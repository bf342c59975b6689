// The rules a chat window applies to drops, sizes, names and the page's
// action arguments, as tables.
#include "control/ov_session_file_rules.h"

#include <gtest/gtest.h>

#include <set>

namespace ctrl = orv::winclient::ui::ctrl;

namespace {

// Both lists come from one loop and differ only in the 21st entry, so the two plans show the limit
// itself.
TEST(SessionFileRules, DropsOfUpToTwentyEntriesSendTheirFiles) {
  orv::winclient::ui::view::DropFileList twenty, twenty_one;
  for (int i = 0; i < 21; ++i) {
    if (i < 20) twenty.push_back({L"/d/f" + std::to_wstring(i), false});
    twenty_one.push_back({L"/d/f" + std::to_wstring(i), false});
  }
  EXPECT_EQ(ctrl::PlanDroppedFiles(twenty).files.size(), 20u);
  EXPECT_FALSE(ctrl::PlanDroppedFiles(twenty).too_many);
  // Past the limit the drop is refused whole: the list comes back empty instead of cut to the
  // first twenty.
  const ctrl::DropPlan refused = ctrl::PlanDroppedFiles(twenty_one);
  EXPECT_TRUE(refused.too_many);
  EXPECT_TRUE(refused.files.empty());

  // Folders are left out and flagged, while the files around them keep their order.
  const ctrl::DropPlan mixed = ctrl::PlanDroppedFiles({{L"/d/a", false}, {L"/d/sub", true}, {L"/d/b", false}});
  EXPECT_TRUE(mixed.had_folders);
  EXPECT_EQ(mixed.files, (std::vector<std::wstring>{L"/d/a", L"/d/b"}));
  // An empty file list has more than one cause, so a caller has to look at had_folders and
  // too_many to tell a folder-only drop from a refused one.
  const ctrl::DropPlan only_folder = ctrl::PlanDroppedFiles({{L"/d/sub", true}});
  EXPECT_TRUE(only_folder.had_folders);
  EXPECT_TRUE(only_folder.files.empty());
}

TEST(SessionFileRules, OneGibibyteIsTheLastSizeAllowedOffline) {
  constexpr uint64_t kLimit = 1073741824ULL;
  // The limit is inclusive: 1073741824 bytes pass and 1073741825 do not.
  EXPECT_FALSE(ctrl::IsAboveOfflineLimit(kLimit, kLimit));
  EXPECT_TRUE(ctrl::IsAboveOfflineLimit(kLimit + 1, kLimit));
  // The MB figure is the limit divided by 1048576, here 1024. The comparison is exact, down to the
  // space that ends this text and is absent from the offline one.
  EXPECT_EQ(ctrl::OversizeSendText(L"big.bin", kLimit), L"您发送的文件big.bin超过1024MB限制！ ");
  EXPECT_EQ(ctrl::OversizeOfflineText(kLimit), L"不能转发离线文件，文件大小超过1024MB限制！");
}

TEST(SessionFileRules, UniqueNamesCountUpPastFilesAndTasks) {
  const std::set<std::wstring> present = {L"/f/a.txt", L"/f/a(1).txt", L"/f/a(2).txt", L"/f/x.zip"};
  const auto taken = [&](const std::wstring& p) { return present.count(p) != 0; };
  // The number goes between stem and extension, and the first free one wins: a.txt, a(1).txt and
  // a(2).txt are taken, which leaves 3.
  EXPECT_EQ(ctrl::UniqueNumberedPath(L"/f/a", L".txt", taken), L"/f/a(3).txt");
  EXPECT_EQ(ctrl::UniqueNumberedPath(L"/f/x", L".zip", taken), L"/f/x(1).zip");
  // A free path comes back without a number, and an empty extension is allowed.
  EXPECT_EQ(ctrl::UniqueNumberedPath(L"/f/new", L"", taken), L"/f/new");
  EXPECT_EQ(ctrl::UniqueTargetInFolder(L"/f", L"a.txt", taken), L"/f/a(3).txt");
}

TEST(SessionFileRules, PeerNamesNeverChooseAFolder) {
  // Only the part after the last slash or backslash survives, control characters are dropped, and
  // a name left empty or made of dots becomes "file". The \x01 literal is split in two because the
  // b after it would be read as another hex digit.
  const struct {
    std::wstring offered, name;
  } cases[] = {
      {L"../../evil.txt", L"evil.txt"}, {L"/etc/passwd", L"passwd"}, {L"..", L"file"},
      {L".", L"file"},                  {L"", L"file"},              {L"dir/", L"file"},
      {L"a\\..\\b.doc", L"b.doc"},      {L"report.doc", L"report.doc"},
      {L"a\x01" L"b.txt", L"ab.txt"},   {L"中文 名.pdf", L"中文 名.pdf"}};
  const auto nothing_taken = [](const std::wstring&) { return false; };
  for (const auto& c : cases) {
    EXPECT_EQ(ctrl::SafePeerFileName(c.offered), c.name);
    // The raw offered name goes in here, so UniqueTargetInFolder has to do the cleaning itself and
    // not rely on its caller.
    EXPECT_EQ(ctrl::UniqueTargetInFolder(L"/home/u/file", c.offered, nothing_taken), L"/home/u/file/" + c.name);
  }
}

TEST(SessionFileRules, ExtensionsAndMessageMarks) {
  EXPECT_EQ(ctrl::WithExtensionOf(L"/d/report", L"report.doc"), L"/d/report.doc");
  // An extension already on the path is kept, even when it differs from the offered name's.
  EXPECT_EQ(ctrl::WithExtensionOf(L"/d/report.txt", L"report.doc"), L"/d/report.txt");
  EXPECT_EQ(ctrl::WithExtensionOf(L"/d.x/report", L"noext"), L"/d.x/report");
  // Without a second dash both numbers are 0, so "msg-3" loses its 3, whereas the empty first
  // number in "msg--5" reads as 0 and the 5 still counts.
  const struct {
    std::wstring id;
    int a, b;
  } marks[] = {{L"msg-3-7", 3, 7}, {L"msg-12-0", 12, 0}, {L"msg-3", 0, 0}, {L"m-3-7", 0, 0},
               {L"", 0, 0},        {L"msg--5", 0, 5},    {L"msg-x-y", 0, 0}};
  for (const auto& m : marks) {
    // Starting from -1 proves that the parser writes zeros for a bad id and does not leave the
    // outputs untouched.
    int a = -1, b = -1;
    ctrl::ParseMessageMarks(m.id, &a, &b);
    EXPECT_EQ(a, m.a) << m.id;
    EXPECT_EQ(b, m.b) << m.id;
  }
}

TEST(SessionFileRules, PageArgumentsNeedEveryMarkerInOrderAndNotAtTheStart) {
  ctrl::DownloadArgument d;
  ASSERT_TRUE(ctrl::ParseDownloadArgument(
      L"msg-3-7?uid:1002?fileid:F1?filename:a b.txt?filesize:12?filepath:autosave", &d));
  EXPECT_EQ(d.message_id, L"msg-3-7");
  EXPECT_EQ(d.sender_id, L"1002");
  EXPECT_EQ(d.file_id, L"F1");
  EXPECT_EQ(d.file_name, L"a b.txt");
  EXPECT_EQ(d.file_size, L"12");
  EXPECT_EQ(d.file_path, L"autosave");
  const std::wstring malformed[] = {
      L"msg-3-7?uid:1002?fileid:F1?filename:a.txt?filepath:autosave",               // a marker missing
      L"msg-3-7?fileid:F1?uid:1002?filename:a.txt?filesize:1?filepath:autosave",    // out of order
      L"?uid:1002?fileid:F1?filename:a.txt?filesize:1?filepath:autosave",           // at the very start
      L""};
  for (const std::wstring& text : malformed) EXPECT_FALSE(ctrl::ParseDownloadArgument(text, &d)) << text.size();

  ctrl::RedownloadArgument r;
  // Here the path comes before the size, the reverse of the download argument, so the swapped text
  // below is refused.
  ASSERT_TRUE(ctrl::ParseRedownloadArgument(L"m?uid:5?fileid:F?filepath:/d/x.zip?filesize:9", &r));
  EXPECT_EQ(r.file_path, L"/d/x.zip");
  EXPECT_EQ(r.file_size, L"9");
  EXPECT_FALSE(ctrl::ParseRedownloadArgument(L"m?uid:5?fileid:F?filesize:9?filepath:/d/x.zip", &r));

  ctrl::ReuploadArgument u;
  ASSERT_TRUE(ctrl::ParseReuploadArgument(L"msg-1-2?fileid:F?filepath:/d/a?filesize:3?transfertype:p2p", &u));
  EXPECT_EQ(u.transfer_type, L"p2p");
  EXPECT_EQ(u.file_path, L"/d/a");

  // The last value is cut at 521 characters; a middle one is not.
  const std::wstring long_key(600, L'k');
  std::wstring key;
  ASSERT_TRUE(ctrl::ParseCancelArgument(L"x?taskid:" + long_key, &key));
  // Cutting is no failure: of 600 characters the first 521 are kept and the call still returns
  // true.
  EXPECT_EQ(key, long_key.substr(0, 521));
  EXPECT_FALSE(ctrl::ParseCancelArgument(L"?taskid:k", &key));
  ASSERT_TRUE(ctrl::ParseDownloadArgument(
      L"m?uid:1?fileid:" + long_key + L"?filename:n?filesize:1?filepath:p", &d));
  EXPECT_EQ(d.file_id, long_key);
}

TEST(SessionFileRules, NoticeArgumentsKeepTheWholeContent) {
  std::wstring cid, content;
  // At 2000 characters the body is well past the 521 at which the cancel key is cut.
  const std::wstring body(2000, L'c');
  ASSERT_TRUE(ctrl::ParseNoticeArgument(L"opennotify?cid=123?content=" + body, &cid, &content));
  EXPECT_EQ(cid, L"123");
  EXPECT_EQ(content, body);
  // Unlike the markers above, cid= may open the text and its value may be empty. The content
  // starts after the first ?content= and runs to the end, so a second marker stays part of it.
  ASSERT_TRUE(ctrl::ParseNoticeArgument(L"cid=?content=A?content=B", &cid, &content));
  EXPECT_EQ(cid, L"");
  EXPECT_EQ(content, L"A?content=B");
  EXPECT_FALSE(ctrl::ParseNoticeArgument(L"opennotify?content=A", &cid, &content));
  EXPECT_FALSE(ctrl::ParseNoticeArgument(L"opennotify?cid=1", &cid, &content));
}

}  // namespace
