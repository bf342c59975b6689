// The chat page's HTML and the clipboard text, each beside the plainest work on
// the same text: AppendText of 5,000 characters with 50 addresses beside a
// copy of the text (target: under 5 ms); 20 messages built (under 1 ms);
// Parse and GetItems of 1 MB of clipboard text beside one std::string::find
// pass over it (under 20 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/ratio_reporter.h"
#include "platform/codepage/utf8.h"
#include "view/convert_message.h"
#include "view/display_message.h"
#include "view/html_formater.h"

namespace {

using orv::winclient::ui::view::CHtmlFormater;
using orv::winclient::ui::view::ContentItem;
using orv::winclient::ui::view::CTextMessage;
using orv::winclient::ui::view::ConvertMessage;
using orv::winclient::ui::view::DisplayMessageList;

// The 50 addresses come first and take 10 * 42 + 40 * 43 = 2,140 characters; plain words then fill
// the rest. They hold & and < as well, so escaping has work to do beyond the addresses.
std::wstring TextWithAddresses() {
  std::wstring text;
  for (int i = 0; text.size() < 5000; ++i) {
    if (i < 50)
      text += L"see http://host" + std::to_wstring(i) + L".example.cn/p?a=1&b=2 and ";
    else
      text += L"plain words & <signs> here ";
  }
  // The loop ends at 5,000 characters or just over, so this can cut the last phrase but does not
  // pad.
  text.resize(5000);
  return text;
}

// Clipboard text of about 1 MB: escaped lines of text with a picture now and then.
std::string MegabyteClipboard() {
  // Gives 11,000 text items and 1,100 pictures, as every tenth line has one after it.
  std::vector<ContentItem> items;
  for (int i = 0; i < 11000; ++i) {
    items.push_back({ContentItem::kText, L"line " + std::to_wstring(i) + L" with a < b & \u4E2D\u6587\r\n"});
    if (i % 10 == 0) items.push_back({ContentItem::kImage, L"/x/pic " + std::to_wstring(i) + L".png"});
  }
  // The formater writes the text that the benchmark later parses, so the input has the form Format
  // produces. The loop is fixed, so repeated calls return the same bytes.
  CHtmlFormater formater;
  formater.SetItems(items);
  std::wstring text;
  formater.Format(text);
  return platform::WideToUtf8(text);
}

void BM_CopyText(benchmark::State& state) {
  const std::wstring text = TextWithAddresses();
  for (auto _ : state) {
    std::wstring copy = text;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_AppendText(benchmark::State& state) {
  const std::wstring text = TextWithAddresses();
  for (auto _ : state) {
    // A new message per pass is needed: AppendText adds to the content, which would otherwise grow
    // from pass to pass.
    CTextMessage message;
    message.AppendText(text);
    benchmark::DoNotOptimize(message.content);
  }
  state.SetItemsProcessed(state.iterations());
}

// A chat screen's worth: short texts, a few with an address, emotions and
// pictures, and a system line.
std::vector<CSessionMessage> TwentyMessages() {
  std::vector<CSessionMessage> messages(20);
  for (int i = 0; i < 20; ++i) {
    CSessionMessage& m = messages[i];
    // The last message is the system line. 19 is not divisible by 5, 3 or 7, so it gets the plain
    // text and no picture.
    m.kind = i == 19 ? SESSION_MESSAGE_SYSTEM : SESSION_MESSAGE_RICH_TEXT;
    m.name = L"Sender " + std::to_wstring(i % 3);
    m.marks.local_id = L"msg-" + std::to_wstring(100 + i) + L"-0";
    m.marks.status = SESSION_MESSAGE_DONE;
    m.parts.push_back({MESSAGE_PART_TEXT, L"",
                       i % 5 == 0 ? L"look at www.example.cn/a?b=c now" : L"ok, see you at 5 & bring <it>",
                       L""});
    // The text part goes in first, then the emotion, then the picture. Message 0 has all three;
    // message 3 has text and an emotion, message 7 text and a picture. The prefixes "e" and "i"
    // keep their ids apart.
    if (i % 3 == 0) m.parts.push_back({MESSAGE_PART_IMAGE, L"e" + std::to_wstring(i), L"/e/smile.gif", L"[emoj]"});
    if (i % 7 == 0)
      m.parts.push_back({MESSAGE_PART_IMAGE, L"i" + std::to_wstring(i), L"/x/thumb 1.png", L"/x/full 1.png"});
  }
  return messages;
}

// The source messages are built once outside the loop; the time covers converting them and growing
// and freeing the list.
void BM_Convert20Messages(benchmark::State& state) {
  const std::vector<CSessionMessage> messages = TwentyMessages();
  for (auto _ : state) {
    DisplayMessageList shown;
    for (const CSessionMessage& message : messages) shown.push_back(ConvertMessage(message));
    benchmark::DoNotOptimize(shown);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FindPass(benchmark::State& state) {
  const std::string bytes = MegabyteClipboard();
  for (auto _ : state) {
    size_t count = 0;
    // Searching on from at + 1 steps past the bracket just found; without it the loop would stay
    // on the same one.
    for (size_t at = bytes.find('<'); at != std::string::npos; at = bytes.find('<', at + 1)) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseAndGetItems(benchmark::State& state) {
  const std::string bytes = MegabyteClipboard();
  for (auto _ : state) {
    CHtmlFormater formater;
    std::vector<ContentItem> items;
    // GetItems runs just when parsing succeeded, and a failure of either marks the benchmark as
    // failed. Formater and items are new in each pass, so nothing carries over.
    if (!formater.ParseUtf8(bytes) || !formater.GetItems(items)) state.SkipWithError("no items");
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CopyText);
BENCHMARK(BM_AppendText);
BENCHMARK(BM_Convert20Messages);
// The two passes over the large text report in milliseconds; the three above keep the library's
// default of nanoseconds.
BENCHMARK(BM_FindPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndGetItems)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintTime("BM_AppendText", 5.0);
  reporter.PrintBeside("BM_AppendText", "BM_CopyText");
  // This one has a time target but no plain counterpart to be set beside.
  reporter.PrintTime("BM_Convert20Messages", 1.0);
  reporter.PrintTime("BM_ParseAndGetItems", 20.0);
  reporter.PrintBeside("BM_ParseAndGetItems", "BM_FindPass");
  // The text is built once more, after the measurements, to show how near to 1 MB the input really
  // is.
  std::printf("clipboard text: %zu bytes\n", MegabyteClipboard().size());
  benchmark::Shutdown();
  return 0;
}
