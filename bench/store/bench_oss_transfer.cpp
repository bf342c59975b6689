// Upload and download of a 100 MB file through the object-store fixture, in
// blocks of 200,000 bytes, beside a plain libcurl loop that sends the same
// 500 requests with the same headers over one kept-alive connection (and the
// upload's completion, which makes the store join the parts). The
// ratio shows what the client's state file, block reads/writes and checks,
// and the download's syncs of its data file (at most one per 4 MiB, before
// the blocks are recorded) cost over the bare transfer (target: at least
// 0.8); the plain loop never syncs. One whole-file curl
// transfer is printed for information.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "../common/ratio_reporter.h"
#include "oss_fixture.h"
#include "oss_test_token.h"
#include "platform/clock.h"
#include "platform/oss/oss_http.h"
#include "platform/oss/oss_signer.h"
#include "platform/oss/oss_xml.h"
#include "store/aliyun_oss_util.h"
#include "store/file_transfer_manager.h"
#include "store/oss_block_transfer.h"

namespace {

// Times whole uploads and downloads of one pseudo-random file through the client and through a
// hand-written libcurl loop, both against the same fixture server. main starts the fixture, writes
// the source file, points the client at the server and stores the object that the downloads read;
// the benchmarks depend on all of this through the globals. The client side passes a job to the
// transfer functions, while the raw side signs and sends each block itself on one handle.
constexpr int64_t kFileSize = 100000000;  // 500 blocks
// Must divide kFileSize exactly: the raw loops run kFileSize / kBlock = 500 times, and an integer
// division with a remainder would leave the end of the file out.
constexpr int64_t kBlock = 200000;
constexpr char kBucket[] = "orv-session-file";

std::unique_ptr<orvtest::OssFixture> g_fixture;
util::AliyunOssUtil* g_oss = nullptr;
std::string g_dir, g_source, g_data;
// Raised before each use and shared by the benchmarks, so no iteration meets a state file or
// target name of an earlier one.
int g_round = 0;

// The headers our client sends, for the plain loop.
curl_slist* SignedHeaders(const char* verb, const std::string& key, const platform::OssParams& sub,
                          const platform::OssParams& extra) {
  const std::string date = util::AliyunOssUtil::RequestDate(orvtest::TestToken());
  // Whatever is to be signed must be in h before the string to sign is built. Authorization comes
  // after that, since it carries the signature itself.
  platform::OssParams h = extra;
  h.emplace_back("Date", date);
  h.emplace_back("x-oss-date", date);
  h.emplace_back("x-oss-security-token", "test-token");
  const std::string sig = platform::OssSign(
      "test-secret", platform::OssStringToSign(verb, h, platform::OssCanonicalResource(kBucket, key, sub)));
  h.emplace_back("Authorization", "OSS test-id:" + sig);
  curl_slist* list = nullptr;
  for (const auto& p : h) list = curl_slist_append(list, (p.first + ": " + p.second).c_str());
  // A name with nothing after the colon makes libcurl drop that header, so a PUT does not wait for
  // a 100 Continue reply. The caller frees the list.
  return curl_slist_append(list, "Expect:");
}

// The bucket is part of the host name, and the key is appended as it stands, so it must not
// contain characters that need percent-encoding.
std::string Url(const std::string& key) {
  return "https://" + std::string(kBucket) + ".oss.localhost:" + std::to_string(g_fixture->port()) + "/" + key;
}

// libcurl treats a return other than s * n as a write error, so the dropped bytes are still
// reported as taken.
size_t Discard(char*, size_t s, size_t n, void*) { return s * n; }
// Keeps the ETag of a part's reply.
size_t KeepEtag(char* d, size_t s, size_t n, void* u) {
  // Header data comes without a terminating null, so the line is copied by its length. The name is
  // compared without case, then the line end and leading spaces go; quotes around the value stay.
  std::string line(d, s * n);
  if (line.size() > 6 && strncasecmp(line.c_str(), "etag:", 5) == 0) {
    std::string v = line.substr(5);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    *static_cast<std::string*>(u) = v;
  }
  return s * n;
}
// Borrows the buffer, which must outlive the transfer.
struct Sink {
  std::string* buf;
};
// A body may arrive in several pieces, hence the append; the caller clears the buffer between
// requests.
size_t Collect(char* d, size_t s, size_t n, void* u) {
  static_cast<Sink*>(u)->buf->append(d, s * n);
  return s * n;
}
// A moving window over bytes it does not own: p advances as left shrinks.
struct Source {
  const char* p;
  size_t left;
};
// Hands out at most what is left. If libcurl asks for 65,536 bytes at a time, a block of 200,000
// leaves as three full pieces and one of 3,392; a return of 0 then means the end of the data.
size_t Feed(char* b, size_t s, size_t n, void* u) {
  auto* src = static_cast<Source*>(u);
  const size_t k = std::min(s * n, src->left);
  std::memcpy(b, src->p, k);
  src->p += k;
  src->left -= k;
  return k;
}

// Options that hold for every request on the handle. The fixture's CA file is needed for its
// certificate to verify. The upload loop resets its handle and must set the same three again.
CURL* RawHandle() {
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_CAINFO, g_fixture->ca_file().c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return c;
}

void BM_ClientUpload(benchmark::State& st) {
  util::FileTransferManager transfers;
  for (auto _ : st) {
    util::OssUploadJob job;
    job.store_id = 1;
    // The round number goes into the user id, the URL and the state path, so each iteration is a
    // separate upload with its own state file.
    job.user_id = ++g_round;
    job.folder = g_dir;
    job.file_name = "source.bin";
    job.file_url = "upload-" + std::to_string(g_round);
    job.state_path = g_dir + "/up-" + std::to_string(g_round);
    if (util::UploadFileInParts(*g_oss, transfers, orvtest::TestToken(), job, nullptr) != 0) st.SkipWithError("upload failed");
  }
  // Items are bytes here. For the counter, two iterations make 200,000,000 / 1e6 = 200 MB, which
  // kIsRate divides by the elapsed time.
  st.SetItemsProcessed(st.iterations() * kFileSize);
  st.counters["MB/s"] = benchmark::Counter(static_cast<double>(st.iterations() * kFileSize) / 1e6,
                                           benchmark::Counter::kIsRate);
}

void BM_RawCurlUpload(benchmark::State& st) {
  CURL* c = RawHandle();
  for (auto _ : st) {
    // The upload id is obtained through the client with the clock stopped, so the raw time holds
    // the part requests and the completion.
    st.PauseTiming();
    std::string bucket, key, id;
    if (!g_oss->InitMutiplyUploadfile(1, 0, orvtest::TestToken(), g_dir, "source.bin", "", bucket, key, nullptr, id))
      st.SkipWithError("no upload id");
    st.ResumeTiming();
    std::vector<platform::OssPart> parts;
    for (int64_t i = 0; i < kFileSize / kBlock; ++i) {
      // Part numbers start at 1. These parameters are signed and must match the query string of
      // the URL below.
      const platform::OssParams sub = {{"partNumber", std::to_string(i + 1)}, {"uploadId", id}};
      std::string etag;
      curl_slist* h = SignedHeaders("PUT", key, sub, {});
      // Reads straight from the file's bytes in memory: part 3 (i = 2) starts at byte 400,000.
      Source src{g_data.data() + i * kBlock, static_cast<size_t>(kBlock)};
      curl_easy_setopt(c, CURLOPT_URL, (Url(key) + "?partNumber=" + std::to_string(i + 1) + "&uploadId=" + id).c_str());
      // libcurl keeps only the pointer to the header list, so h is freed after the request has
      // run. The URL string, by contrast, is copied, so a temporary will do.
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(c, CURLOPT_READFUNCTION, Feed);
      curl_easy_setopt(c, CURLOPT_READDATA, &src);
      // With the size known beforehand the part goes out with a Content-Length instead of chunked
      // encoding.
      curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kBlock));
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
      curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, KeepEtag);
      curl_easy_setopt(c, CURLOPT_HEADERDATA, &etag);
      long status = 0;
      if (curl_easy_perform(c) != CURLE_OK) st.SkipWithError("raw put failed");
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      if (status != 200) st.SkipWithError("raw put refused");
      curl_slist_free_all(h);
      parts.push_back({static_cast<int32_t>(i + 1), etag, kBlock});
    }
    // The same completion, so that both sides make the store join the parts.
    const std::string body = platform::BuildCompleteMultipartXml(parts);
    // libcurl sends this Content-Type by itself with POSTFIELDS, and the OSS signature covers that
    // header, so it has to be among the signed ones.
    curl_slist* h = SignedHeaders("POST", key, {{"uploadId", id}},
                                  {{"Content-Type", "application/x-www-form-urlencoded"}});
    // The handle is still set for PUT. Clearing UPLOAD must come before POSTFIELDS, which makes
    // the request a POST; the other way round the method would be changed again.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_URL, (Url(key) + "?uploadId=" + id).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    // The body is not copied by libcurl and must live until the request is done.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    long status = 0;
    if (curl_easy_perform(c) != CURLE_OK) st.SkipWithError("raw complete failed");
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) st.SkipWithError("raw complete refused");
    curl_slist_free_all(h);
    // Clears the options of this upload but keeps the open connection, so the next iteration can
    // use it again.
    curl_easy_reset(c);
    curl_easy_setopt(c, CURLOPT_CAINFO, g_fixture->ca_file().c_str());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  }
  curl_easy_cleanup(c);
  st.SetItemsProcessed(st.iterations() * kFileSize);
  st.counters["MB/s"] = benchmark::Counter(static_cast<double>(st.iterations() * kFileSize) / 1e6,
                                           benchmark::Counter::kIsRate);
}

void BM_ClientDownload(benchmark::State& st) {
  util::FileTransferManager transfers;
  for (auto _ : st) {
    util::OssDownloadJob job;
    job.bucket = kBucket;
    // The object that main uploads before the benchmarks run.
    job.key = "1/0/source.bin";
    job.file_url = job.key + std::to_string(++g_round);
    job.target_path = g_dir + "/down-" + std::to_string(g_round);
    job.file_size = kFileSize;
    if (util::DownloadFileInBlocks(*g_oss, transfers, orvtest::TestToken(), job, nullptr) != 0) st.SkipWithError("download failed");
    st.PauseTiming();
    // Deleted with the clock stopped, so the 100 MB targets neither pile up nor count in the time.
    std::filesystem::remove(job.target_path);
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * kFileSize);
  st.counters["MB/s"] = benchmark::Counter(static_cast<double>(st.iterations() * kFileSize) / 1e6,
                                           benchmark::Counter::kIsRate);
}

void BM_RawCurlDownload(benchmark::State& st) {
  CURL* c = RawHandle();
  for (auto _ : st) {
    const std::string target = g_dir + "/raw-" + std::to_string(++g_round);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string buf;
    Sink sink{&buf};
    for (int64_t i = 0; i < kFileSize / kBlock; ++i) {
      // Both ends of a byte range are inclusive, hence the - 1: block 2 asks for 400000-599999,
      // exactly 200,000 bytes.
      const std::string range = "bytes=" + std::to_string(i * kBlock) + "-" + std::to_string(i * kBlock + kBlock - 1);
      curl_slist* h = SignedHeaders("GET", "1/0/source.bin", {}, {{"Range", range}});
      buf.clear();
      curl_easy_setopt(c, CURLOPT_URL, Url("1/0/source.bin").c_str());
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
      // The length check also catches a server that ignores the range and sends the whole object.
      if (curl_easy_perform(c) != CURLE_OK || buf.size() != static_cast<size_t>(kBlock))
        st.SkipWithError("raw get failed");
      if (::pwrite(fd, buf.data(), buf.size(), i * kBlock) != static_cast<ssize_t>(buf.size()))
        st.SkipWithError("write failed");
      curl_slist_free_all(h);
    }
    ::close(fd);
    st.PauseTiming();
    std::filesystem::remove(target);
    st.ResumeTiming();
  }
  curl_easy_cleanup(c);
  st.SetItemsProcessed(st.iterations() * kFileSize);
  st.counters["MB/s"] = benchmark::Counter(static_cast<double>(st.iterations() * kFileSize) / 1e6,
                                           benchmark::Counter::kIsRate);
}

// Two iterations are enough when each moves 100 MB. Real time is used because waiting for the
// server costs this thread no CPU time.
BENCHMARK(BM_RawCurlUpload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ClientUpload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RawCurlDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ClientDownload)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// One whole-file transfer by the curl program, for information.
void WholeFileCurl() {
  const std::string date = util::AliyunOssUtil::RequestDate(orvtest::TestToken());
  platform::OssParams h = {{"Date", date}, {"x-oss-date", date}, {"x-oss-security-token", "test-token"}};
  const std::string sig = platform::OssSign(
      "test-secret", platform::OssStringToSign("GET", h, platform::OssCanonicalResource(kBucket, "1/0/source.bin", {})));
  // The body goes to /dev/null, so the only output is the average speed in bytes per second;
  // 250000000 is printed as 250.0 MB/s.
  std::string cmd = "curl -s -o /dev/null -w '%{speed_download}' --cacert '" + g_fixture->ca_file() + "'";
  for (const auto& p : h) cmd += " -H '" + p.first + ": " + p.second + "'";
  cmd += " -H 'Authorization: OSS test-id:" + sig + "' '" + Url("1/0/source.bin") + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return;
  char out[64] = {0};
  const size_t n = std::fread(out, 1, sizeof out - 1, p);
  pclose(p);
  if (n > 0) std::printf("curl, whole file of 100 MB: %.1f MB/s\n", std::atof(out) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_fixture = std::make_unique<orvtest::OssFixture>();
  if (!g_fixture->ok()) {
    std::fprintf(stderr, "fixture: %s\n", g_fixture->error().c_str());
    return 1;
  }
  g_dir = g_fixture->dir() + "/bench";
  std::filesystem::create_directories(g_dir);
  g_source = g_dir + "/source.bin";
  g_data.resize(static_cast<size_t>(kFileSize));
  // The fixed seed gives the same bytes in every run. The size is a multiple of 8, so the loop
  // leaves no tail unfilled.
  std::mt19937_64 gen(42);
  for (size_t i = 0; i + 8 <= g_data.size(); i += 8) {
    const uint64_t v = gen();
    std::memcpy(&g_data[i], &v, 8);
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // first upload reads it.
  std::ofstream(g_source, std::ios::binary) << g_data;

  static util::AliyunOssUtil oss;
  oss.InitializeSdk();
  util::OssClientSettings s;
  s.endpoint = g_fixture->endpoint();
  s.ca_file = g_fixture->ca_file();
  oss.SetSettings(s);
  g_oss = &oss;
  // The object the downloads read.
  util::FileTransferManager transfers;
  util::OssUploadJob job;
  job.store_id = 1;
  job.folder = g_dir;
  job.file_name = "source.bin";
  job.file_url = "download-source";
  job.state_path = g_dir + "/source-state";
  if (util::UploadFileInParts(oss, transfers, orvtest::TestToken(), job, nullptr) != 0) {
    std::fprintf(stderr, "the source object could not be stored\n");
    return 1;
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ClientUpload", "BM_RawCurlUpload", 0.8);
  reporter.PrintRatio("BM_ClientDownload", "BM_RawCurlDownload", 0.8);
  WholeFileCurl();
  benchmark::Shutdown();
  // Stopped last, since the whole-file transfer still needs the server and its CA file.
  g_fixture.reset();
  return 0;
}
