// The emotion split of a long text beside one scan of it for brackets, and
// the content of 1,000 three-item messages beside parsing their bodies and
// converting their texts.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../common/ratio_reporter.h"
#include "common/ov_utils.h"
#include "facade/emotion_codes.h"
#include "facade/message_content_fill.h"
#include "records/message_content_codec.h"

namespace {

// A map the size of the emotion panel and the mobile emoji table.
const chat_content::ChatContentContext& Context() {
  // Built on the first call and then shared by reference, so the operations work against one and
  // the same table.
  static const chat_content::ChatContentContext context = [] {
    chat_content::ChatContentContext c;
    c.image_store = L"/home/u/.orvane/123/image";
    c.resources = L"/opt/orvane/skin/";
    c.image_cache = L"/tmp/orvane/AppCache/image";
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    // The first 120 codes run from [表情0] to [表情119]; the loop below adds 60 more, 180 pairs in
    // all.
    for (int k = 0; k < 120; ++k)
      pairs.emplace_back(L"[表情" + std::to_wstring(k) + L"]", L"/opt/orvane/skin/emotion/" + std::to_wstring(k) + L".gif");
    for (unsigned v = 0xF09F9880; v < 0xF09F9880 + 60; ++v) {
      wchar_t code[16];
      // The first value gives [&F09F9880], 11 characters and a terminator, which fits the 16 of
      // the buffer. The code, brackets included, is also the file name of its picture.
      std::swprintf(code, 16, L"[&%08X]", v);
      pairs.emplace_back(code, std::wstring(L"/opt/orvane/skin/emoj/mobile_emoji/") + code + L".png");
    }
    c.emotions = chat_content::EmotionTable::BothWays(pairs);
    return c;
  }();
  return context;
}

// 10,000 characters holding 200 known codes, one unknown bracket pair in
// every ten pieces.
const std::wstring& LongText() {
  static const std::wstring text = [] {
    const std::wstring filler = L"今天下午的会议改到三点开始, please bring the quarterly report and ";
    std::wstring t;
    for (int k = 0; k < 200; ++k) {
      // There are 120 emotion codes for 200 pieces, so they start over: piece 120 carries [表情0]
      // again.
      const std::wstring code = L"[表情" + std::to_wstring(k % 120) + L"]";
      std::wstring piece = (k % 10 == 0 ? L"[x] " : L"") + filler;
      // Makes each piece exactly 50 characters, and 200 of them the 10,000. A code takes 5 to 7
      // characters, leaving 43 to 45; the filler alone has 53, so it is always cut and never
      // padded. The cut comes before the code is appended, so no code is ever split.
      piece.resize(50 - code.size(), L' ');
      t += piece + code;
    }
    return t;
  }();
  return text;
}

// The part is static, so copying the long text is not paid on each call. The output vector is new
// each time, so its growth counts as part of the split.
void SplitOnce() {
  static const CSessionMessagePart part{MESSAGE_PART_TEXT, L"", LongText(), L""};
  std::vector<CSessionMessagePart> out;
  chat_content::SplitEmotionParts(Context(), part, out);
  benchmark::DoNotOptimize(out.data());
}

// The yardstick for the split: one pass that reads each character and stores nothing. It finds 220
// opening brackets, 200 from the codes and 20 from the [x] pairs.
void BracketScanOnce() {
  const std::wstring& text = LongText();
  size_t open = 0, close = 0;
  for (wchar_t c : text) {
    open += c == L'[';
    close += c == L']';
  }
  // Both counts must be seen as used, or the compiler could drop the loop and leave nothing to
  // compare with.
  benchmark::DoNotOptimize(open);
  benchmark::DoNotOptimize(close);
}

// The messages differ only in their sender. Their three items cover a code inside text, an emoji
// as raw UTF-8 bytes, and two codes side by side with no text between them.
const std::vector<uiadaptor::MsgData>& Messages() {
  static const std::vector<uiadaptor::MsgData> messages = [] {
    std::vector<uiadaptor::MsgData> out;
    for (int k = 0; k < 1000; ++k) {
      uiadaptor::MessageContentList items;
      for (const char* text : {"下午三点开会 [表情7] please bring the report", "好的 \xF0\x9F\x98\x81 收到",
                               "see you there [表情12][表情3]"}) {
        auto item = std::make_shared<uiadaptor::MessageContentBase>();
        item->text = text;
        items.push_back(item);
      }
      uiadaptor::MsgData m;
      m.msg_type = 6;
      m.msg_from_uid = 1000 + k;
      m.session_type = 2;
      SerializeMessageContents(items, m.msg_body);
      // The message carries its items in both forms, serialized and as objects. The list is copied
      // but its entries are shared pointers, so both lists refer to the same items.
      m.contents = items;
      out.push_back(m);
    }
    return out;
  }();
  return messages;
}

// Each message is filled into a new CSessionMessage, so nothing allocated for one is reused by the
// next.
void FillThousandOnce() {
  for (const uiadaptor::MsgData& m : Messages()) {
    CSessionMessage out;
    chat_content::FillMessageContent(Context(), m, out);
    benchmark::DoNotOptimize(out.parts.data());
  }
}

// The baseline ignores the ready objects in contents and starts from msg_body, then widens each
// text. It does no emotion split, so that work shows up in the ratio.
void ParseAndConvertThousandOnce() {
  for (const uiadaptor::MsgData& m : Messages()) {
    uiadaptor::MessageContentList items;
    ParseMessageContents(m.msg_type, m.msg_body, items);
    for (const auto& item : items) {
      // Code page 65001 is UTF-8, the encoding of the item texts.
      std::wstring wide = COvUtils::NarrowToWide(item->text, 65001);
      benchmark::DoNotOptimize(wide.data());
    }
  }
}

// One iteration is one whole call, so items per second counts calls: filling 1,000 messages counts
// as one item.
template <void (*Op)()>
void Run(benchmark::State& state) {
  for (auto _ : state) Op();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(Run, SplitOnce)->Name("BM_SplitEmotionParts10KB");
BENCHMARK_TEMPLATE(Run, BracketScanOnce)->Name("BM_BracketScan10KB");
BENCHMARK_TEMPLATE(Run, FillThousandOnce)->Name("BM_FillMessageContent1000");
BENCHMARK_TEMPLATE(Run, ParseAndConvertThousandOnce)->Name("BM_ParseAndConvert1000");

// Takes its own measurement with PairedTimeRatio instead of dividing the figures of the registered
// runs. A missed target is only printed and does not change the exit status.
void PrintPairedRatio(const char* what, void (*measured)(), void (*baseline)(), int batch, double target) {
  const double ratio = PairedTimeRatio(measured, baseline, batch);
  std::printf("%s: time / baseline = %.2f (target <= %.2f): %s\n", what, ratio, target,
              ratio <= target ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintPairedRatio("SplitEmotionParts of 10,000 characters with 200 codes beside one bracket scan", SplitOnce,
                   BracketScanOnce, 20, 5.0);
  // A single call already handles 1,000 messages, so the batch is 1 here, against 20 for the much
  // shorter split.
  PrintPairedRatio("FillMessageContent of 1,000 three-item messages beside their parse and conversion",
                   FillThousandOnce, ParseAndConvertThousandOnce, 1, 3.0);
  benchmark::Shutdown();
  return 0;
}
