// Reading and writing a three-item message body, beside a bare parse and write
// of the same text by the JSON library with the same settings.
#include <json/json.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "../common/ratio_reporter.h"
#include "records/message_content_codec.h"

namespace {

// Times one fixed three-item message body going through the codec and through the bare JSON
// library. The items are serialized once into a body that both parse loops read; the write loops
// start from the same items and from the tree parsed out of that body. Benchmark reports the four
// loops first, then main times each codec loop against its bare partner in pairs and prints a
// throughput ratio. The inputs are function-local statics, built on first use, so later iterations
// do not pay for them.
uiadaptor::MessageContentList ThreeItems() {
  auto text = std::make_shared<uiadaptor::MessageContentBase>();
  text->text = "下午三点开会 [微笑] please bring the report";
  auto image = std::make_shared<uiadaptor::MessageContentImage>();
  image->image_url = "session/2024/05/0f3c9a7e-img.jpg";
  image->file_size = 482113;
  auto file = std::make_shared<uiadaptor::MessageContentFile>();
  file->file_url = "session/2024/05/7ab1c2d3-file";
  file->original_file_name = "季度报告.xlsx";
  file->file_size = 1048576;
  return {text, image, file};
}

const std::string& Body() {
  static const std::string body = [] {
    std::string out;
    SerializeMessageContents(ThreeItems(), out);
    return out;
  }();
  return body;
}

void ParseOnce() {
  uiadaptor::MessageContentList items;
  ParseMessageContents(6, Body(), items);
  benchmark::DoNotOptimize(items.data());
}

void BareParseOnce() {
  // The builder survives between calls, but newCharReader hands over a new reader that the caller
  // must free, so each iteration pays for one reader.
  static const Json::CharReaderBuilder builder;
  const std::string& body = Body();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  benchmark::DoNotOptimize(reader->parse(body.data(), body.data() + body.size(), &root, &errors));
}

void SerializeOnce() {
  static const auto items = ThreeItems();
  std::string out;
  SerializeMessageContents(items, out);
  benchmark::DoNotOptimize(out.data());
}

void BareWriteOnce() {
  static const Json::Value root = [] {
    Json::Value r;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream in(Body());
    Json::parseFromStream(reader, in, &r, &errors);
    return r;
  }();
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "   ";
    b["emitUTF8"] = true;
    return b;
  }();
  // writeString ends without a newline, so it is appended by hand and its cost counts in the bare
  // time.
  std::string out = Json::writeString(builder, root) + "\n";
  benchmark::DoNotOptimize(out.data());
}

template <void (*Op)()>
void Run(benchmark::State& state) {
  for (auto _ : state) Op();
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(Run, ParseOnce)->Name("BM_ParseMessageContents");
BENCHMARK_TEMPLATE(Run, BareParseOnce)->Name("BM_BareJsonParse");
BENCHMARK_TEMPLATE(Run, SerializeOnce)->Name("BM_SerializeMessageContents");
BENCHMARK_TEMPLATE(Run, BareWriteOnce)->Name("BM_BareJsonWrite");

void PrintPairedRatio(const char* what, void (*measured)(), void (*baseline)(), double target) {
  // Turns a time ratio into a throughput ratio: 1.25 times the library's time gives 1 / 1.25 =
  // 0.80, which meets a target of 0.7, while 1.5 times gives 0.67 and does not.
  const double ratio = 1.0 / PairedTimeRatio(measured, baseline, 200, 600);
  std::printf("%s: items per second / bare library = %.2f (target >= %.2f): %s\n", what, ratio, target,
              ratio >= target ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintPairedRatio("ParseMessageContents", ParseOnce, BareParseOnce, 0.7);
  PrintPairedRatio("SerializeMessageContents", SerializeOnce, BareWriteOnce, 0.7);
  benchmark::Shutdown();
  return 0;
}
