// Direct file transfer end to end: a file fetched block by block over a
// direct loopback link (our listener, and the fixture as the fetching peer or
// as the offering peer with scripted faults), and offers and finish notices
// relayed through the fixture between two signed-in clients.
#include <gtest/gtest.h>

#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>

#include "peer_support.h"
#include "protocol/handlers/message_hander_get_session_key_v1.h"
#include "protocol/handlers/message_hander_login_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_finish_file_transfer_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_get_file_by_url_v1.h"
#include "protocol/handlers/message_hander_p2p_direct_send_file_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_notification_v1.h"
#include "protocol/handlers/message_hander_p2p_transfer_message_v1.h"
#include "records/notifications.h"
#include "store/file_transfer_info.h"
#include "support/chat_server_process.h"
#include "support/protocol_test_base.h"
#include "wire/P2PMsg.pb.h"

namespace peer_test {
namespace {

using protocol_test::ChatServerProcess;
using protocol_test::ParseJson;

constexpr size_t kMiB = 1024 * 1024;

// Lower-case hex, the form in which the fixture reports the hash of what it fetched.
std::string Sha256Hex(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Turns message bytes into the text the fixture's JSON commands take as bodyHex and innerHex.
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: byte 0xff as a signed char would be -1 and index before the table,
  // while here it gives 15 and 15, so "ff".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// A temporary file holding `content`, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    // mkstemp fills in the X characters in place, so the array must be writable and path_ is
    // copied only after the call.
    char name[] = "/tmp/orv-peer-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. An error
    // ends it early and leaves a shorter file, which a test would notice as missing content.
    while (fd >= 0 && done < content.size()) {
      const ssize_t n = write(fd, content.data() + done, content.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (fd >= 0) close(fd);
  }
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Fetches blocks [0, count) of `file_url` on `link`; the data of each
// successful block in order, and each block's code.
std::vector<int> FetchBlocks(util::ChatMsgFilter& link, const std::string& file_url, int64_t count,
                             std::string* data) {
  std::vector<int> codes;
  // Each pass adds exactly one code, so the position in the result is the block index even after
  // failures, and a failed block does not end the fetch.
  for (int64_t i = 0; i < count; ++i) {
    uiadaptor::P2pDirectGetFileByUrlRsp block;
    const int result = util::MessageHanderP2pDirectGetFileByUrlV1::SyncSendMessage(link, 7, kBlockSize, i,
                                                                                  i * kBlockSize, &block, file_url);
    // Two kinds of failure share the list: a non-zero result from the call itself, such as an
    // answer that fails its checks, and below it a code the peer sent in a well-formed answer.
    if (result != 0) {
      codes.push_back(result);
      continue;
    }
    codes.push_back(block.m_rcode);
    if (block.m_rcode != 0) {
      // A refusal must not carry data, or a caller could append bytes of a block that failed.
      EXPECT_TRUE(block.file_response_bytes.empty());
      continue;
    }
    EXPECT_EQ(block.file_url, file_url);
    EXPECT_EQ(block.file_block_index, i);
    EXPECT_EQ(block.file_block_actrual_length, static_cast<int64_t>(block.file_response_bytes.size()));
    EXPECT_EQ(block.file_verify_method, 1);
    // The check byte is computed again from the received data, so the test does not rely on the
    // handler's own comparison.
    EXPECT_EQ(block.file_verify_bytes,
              std::string(1, static_cast<char>(util::BlockCheckByte(block.file_response_bytes.data(),
                                                                    block.file_response_bytes.size()))));
    *data += block.file_response_bytes;
  }
  return codes;
}

// Holds both sides of a transfer: our listener with its serving owner, and the fixture process. io
// is declared first and therefore destroyed last, after the listener that runs on its context. A
// test that needs no listener leaves the pointer null, which TearDown allows for.
class PeerTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.Start()); }
  void TearDown() override {
    // The listener stops taking part first, then the serving thread is joined, and only then is
    // the test's reference dropped. That way the thread cannot still be answering a request while
    // the listener is destroyed.
    if (listener) listener->stop();
    owner.Shutdown();
    listener.reset();
    server.Stop();
  }
  IoThread io;
  PeerOwner owner{2001};
  std::shared_ptr<util::ServiceManager> listener;
  ChatServerProcess server;
};

TEST_F(PeerTransferTest, AMebibyteFetchedOverADirectLinkArrivesByteForByte) {
  const std::string content = MakeContent(kMiB, 11);
  owner.Serve("file-1", content);
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  auto link = ConnectOutgoingLink({{"127.0.0.1", std::to_string(port)}});
  ASSERT_TRUE(link);

  std::string data;
  // Rounds up: (1048576 + 199999) / 200000 is 6, five full blocks and a last one of 48576 bytes.
  const int64_t blocks = (kMiB + kBlockSize - 1) / kBlockSize;
  EXPECT_EQ(FetchBlocks(*link, "file-1", blocks, &data), std::vector<int>(blocks, 0));
  // Compared inside EXPECT_TRUE, so a mismatch does not print a mebibyte of binary data.
  EXPECT_TRUE(data == content);
  uiadaptor::P2pDirectFinishFileTransferRsp done;
  // A preset that no answer here carries, so the 0 checked below must have come from the peer.
  done.m_rcode = 99;
  ASSERT_EQ(util::MessageHanderP2pDirectFinishFileTransferV1::SyncSendMessage(*link, 7, 1, 0, &done, "file-1", ""), 0);
  EXPECT_EQ(done.m_rcode, 0);

  // What the serving side was handed: the requests with their link, the finish notice.
  const auto notifications = owner.WaitNotifications(blocks + 1, 5s);
  ASSERT_EQ(notifications.size(), static_cast<size_t>(blocks + 1));
  auto last = std::dynamic_pointer_cast<uiadaptor::P2pDirectGetFileByUrlReqNotification>(notifications[blocks - 1]);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->source_id, 7);
  EXPECT_EQ(last->file_url, "file-1");
  EXPECT_EQ(last->file_block_index, blocks - 1);
  EXPECT_EQ(last->file_block_size, kBlockSize);
  // The fetcher reports what it already has, here 5 * 200000 = 1000000 bytes, which is also the
  // offset of the block it asks for.
  EXPECT_EQ(last->file_successful_download_bytes, (blocks - 1) * kBlockSize);
  EXPECT_EQ(last->file_verify_method, 1);
  EXPECT_TRUE(last->direct_connection);
  auto finish = std::dynamic_pointer_cast<uiadaptor::FinishFileTransferNotification>(notifications[blocks]);
  ASSERT_TRUE(finish);
  EXPECT_EQ(finish->file_url, "file-1");
  EXPECT_EQ(finish->transfer_direction, 1);
  EXPECT_EQ(finish->result_code, 0);
  // The same link object shows that the finish came over the connection that carried the blocks,
  // which is where ServeLoop sends its answer.
  EXPECT_EQ(finish->direct_connection, last->direct_connection);
  link->Stop();
}

// Reads `size` bytes from `fd`, waiting at most `limit` in all.
bool ReadFully(int fd, void* data, size_t size, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char* p = static_cast<char*>(data);
  while (size > 0) {
    // The remaining time is worked out anew on each pass, so a peer that sends a few bytes at a
    // time cannot stretch the total wait past the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
    const ssize_t n = recv(fd, p, size, 0);
    // Zero means the peer closed before `size` bytes came. What was read so far stays in the
    // buffer, and the caller must treat it as incomplete.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A block answer leaves the listener exactly as the whole message serialises:
// the data written behind the other fields changes no byte of the wire. First
// one request at a time (each answer goes out at once), then every request at
// once to a reader with a small window, so answers wait for room and are
// finished after the serving thread has dropped its copy of the block.
TEST_F(PeerTransferTest, ABlockAnswerIsTheSerialisedMessageByteForByte) {
  // More than a socket buffers: answers to all of them at once must wait.
  constexpr int64_t kBlocks = 30;  // the last one short
  // 29 full blocks and 1000 bytes, 5801000 in all, so the final index also covers a block shorter
  // than the size asked for.
  const std::string content = MakeContent((kBlocks - 1) * kBlockSize + 1000, 21);
  owner.Serve("file-bytes", content);
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  // Builds the request by hand instead of using the client handler, so that the raw answer can be
  // read from the socket. It returns a bool because a gtest ASSERT needs a function returning
  // void; the caller asserts the result.
  const auto send_request = [](int fd, int64_t index) {
    im_p2p::P2pDirectGetFileByUrlReq request;
    request.set_file_url("file-bytes");
    request.set_file_block_size(kBlockSize);
    request.set_file_block_index(index);
    request.set_file_successful_download_bytes(index * kBlockSize);
    request.set_file_verify_method(1);
    const std::string body = request.SerializeAsString();
    util::ChatMessageV1 frame;
    frame.cmdid = util::MessageHanderP2pDirectGetFileByUrlV1::kSendCmdId;
    // The sequence number carries the index, 40 for block 0 up to 69 for block 29, which lets
    // check_answer tell whose answer it is reading.
    frame.seq = static_cast<uint32_t>(40 + index);
    frame.uid = 7;
    frame.touid = 0;
    if (frame.SetBody(body.data(), body.size()) != 0) return false;
    // Encoded last, once the command, sequence, ids and body are all in place.
    frame.EncodeHeader();
    // MSG_NOSIGNAL turns a connection closed by the listener into a failed send instead of a
    // signal that would end the test process.
    return send(fd, frame.WireData(), frame.WireSize(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.WireSize());
  };
  // Reads one frame in two steps, since the body size is known only after the header is decoded. A
  // failed ASSERT leaves just this lambda, so the test goes on to the next block, and the index in
  // the message shows which one failed.
  const auto check_answer = [&content](int fd, int64_t index) {
    util::ChatMessageV1 answer;
    ASSERT_TRUE(ReadFully(fd, answer.RawHeader(), util::kFrameHeaderLength, 5s)) << "block " << index;
    ASSERT_TRUE(answer.DecodeHeader());
    EXPECT_EQ(answer.cmdid, util::MessageHanderP2pDirectGetFileByUrlNotificationV1::kSendCmdId);
    EXPECT_EQ(answer.seq, static_cast<uint32_t>(40 + index));
    answer.AllocateBody();
    ASSERT_TRUE(ReadFully(fd, answer.Body(), answer.BodySize(), 5s)) << "block " << index;
    // substr stops at the end of the content: index 29 starts at 5800000 and gives 1000 bytes.
    const std::string data = content.substr(static_cast<size_t>(index) * kBlockSize, kBlockSize);
    im_p2p::P2pDirectGetFileByUrlRsp whole;
    whole.set_ret_code(0);
    // Set although empty, because setting a field is what puts its tag and zero length on the
    // wire; leaving it out would make the expected bytes shorter.
    whole.set_ret_message("");
    whole.set_file_url("file-bytes");
    whole.set_file_block_index(index);
    whole.set_file_block_actrual_length(static_cast<int64_t>(data.size()));
    whole.set_file_verify_method(1);
    whole.set_file_verify_bytes(std::string(1, static_cast<char>(util::BlockCheckByte(data.data(), data.size()))));
    whole.set_file_response_bytes(data);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(answer.Body()), answer.BodySize()) ==
                whole.SerializeAsString())
        << "block " << index;
  };
  const int fd = ConnectRaw(port);
  ASSERT_GE(fd, 0);
  // Two full blocks and the short last one, each answered before the next is asked for, so no
  // earlier answer is waiting in front of it.
  for (int64_t index : {int64_t{0}, int64_t{1}, kBlocks - 1}) {
    ASSERT_TRUE(send_request(fd, index));
    check_answer(fd, index);
  }
  close(fd);

  const int slow = ConnectRaw(port, 16 * 1024);
  ASSERT_GE(slow, 0);
  // The first part has already raised the count, so the wait below is for an increase of 30 and
  // not for a fixed total.
  const int served = owner.served_blocks();
  for (int64_t index = 0; index < kBlocks; ++index) ASSERT_TRUE(send_request(slow, index));
  // Nothing has been read from the slow socket yet. Waiting until all answers are built makes sure
  // they have piled up behind the small window before the reading starts.
  ASSERT_TRUE(WaitFor([&] { return owner.served_blocks() == served + kBlocks; }, 10s));
  // One thread serves the queue from the front, so answers must come back in the order of the
  // requests, and reading them by rising index also checks that order.
  for (int64_t index = 0; index < kBlocks; ++index) check_answer(slow, index);
  close(slow);
}

TEST_F(PeerTransferTest, TheFixtureFetchesAFileFromOurListener) {
  // Five bytes over a mebibyte, so the length is odd and the sixth block has 48581 bytes. The
  // blockCount of 6 in the command has to match this size.
  const std::string content = MakeContent(kMiB + 5, 12);
  owner.Serve("file-2", content);
  int port = 0;
  listener = StartListener(io, owner, &port);
  ASSERT_TRUE(listener);
  Json::Value fetch = ParseJson(R"({"op":"peer-fetch","fileUrl":"file-2","blockSize":200000,"blockCount":6,
                                    "finish":{"requestor":1,"retCode":-107,"retMessage":"cancelled"}})");
  fetch["port"] = port;
  // This reply only says the command was taken; the outcome of the fetch comes later as an event
  // of its own.
  ASSERT_EQ(server.Control(fetch)["event"].asString(), "ok");
  const auto result = server.WaitEvent(ChatServerProcess::Named("peer-fetched"), 20s);
  ASSERT_TRUE(result);
  EXPECT_TRUE((*result)["error"].isNull()) << (*result)["error"].asString();
  ASSERT_EQ((*result)["blocks"].size(), 6u);
  for (const Json::Value& block : (*result)["blocks"]) {
    EXPECT_EQ(block["retCode"].asInt(), 0);
    EXPECT_TRUE(block["echoOk"].asBool());
    EXPECT_TRUE(block["checkOk"].asBool());
    EXPECT_EQ(block["length"].asInt(), block["dataLength"].asInt());
  }
  // Six full blocks would be 1200000 bytes, more than there are, so substr gives the whole
  // content.
  EXPECT_EQ((*result)["sha256"].asString(), Sha256Hex(content.substr(0, 6 * kBlockSize)));
  EXPECT_EQ((*result)["finish"]["ret_code"].asInt(), 0);
  const auto notifications = owner.WaitNotifications(7, 5s);
  ASSERT_EQ(notifications.size(), 7u);
  auto finish = std::dynamic_pointer_cast<uiadaptor::FinishFileTransferNotification>(notifications[6]);
  ASSERT_TRUE(finish);
  // The code and text from the fixture's finish command must reach the owner unchanged, while the
  // answer the fixture got back above is 0: taking the notice is a success even when it reports a
  // cancelled transfer.
  EXPECT_EQ(finish->result_code, -107);
  EXPECT_EQ(finish->result_text, "cancelled");
  // A failed block read travels back as the code alone.
  Json::Value missing = ParseJson(R"({"op":"peer-fetch","fileUrl":"other","blockSize":200000,"blockCount":1})");
  missing["port"] = port;
  // Starting from 0, this wait finds the event of the first fetch again and moves `from` past it.
  // Without that step the wait after the second command would return the old result.
  size_t from = 0;
  server.WaitEvent(ChatServerProcess::Named("peer-fetched"), 1s, &from);
  ASSERT_EQ(server.Control(missing)["event"].asString(), "ok");
  const auto refused = server.WaitEvent(ChatServerProcess::Named("peer-fetched"), 20s, &from);
  ASSERT_TRUE(refused);
  // "other" is not the URL being served, so ServeLoop refuses it before it looks at any offset.
  EXPECT_EQ((*refused)["blocks"][0]["retCode"].asInt(), -101);
  EXPECT_FALSE((*refused)["blocks"][0]["hasData"].asBool());
}

// One client on the fixture's chat port, keyed and signed in as `uid` with the
// sign-in commands (the fixture knows the account), with the two relay
// handlers of the main connection.
struct RelayClient {
  RelayClient(ChatServerProcess& server, int uid, util::MessageHanderPtr request_handler = nullptr)
      : uid(uid), filter(&owner) {
    // The constructor goes through connect, key exchange, account set-up and login, and stops at
    // the first step that fails. It cannot use ASSERT, so it leaves the outcome in `ok`, which a
    // test must check before using the client.
    owner.SetStatus(bussiness::CONNECTION_STATUS_ONLINE);
    filter.RegisterHandler(request_handler ? request_handler
                                           : std::make_shared<util::MessageHanderP2pTransferMessageV1>());
    filter.RegisterHandler(std::make_shared<util::MessageHanderP2pTransferMessageNotificationV1>(&owner));
    filter.RegisterHandler(std::make_shared<util::MessageHanderGetSessionKeyV1>());
    filter.RegisterHandler(std::make_shared<util::MessageHanderLoginV1>());
    // Taken before connecting, so that the search below starts at events caused by this client and
    // not by an earlier one.
    size_t from = server.EventCount();
    ok = filter.ConnectSync("127.0.0.1", server.ChatPort());
    if (!ok) return;
    std::string ip, port;
    // Our local port is the remote port the fixture sees. Matching on it picks the right connect
    // event when several clients use the same server.
    ok = filter.GetSession()->GetLocalEndpoint(&ip, &port);
    const auto connected = server.WaitEvent(
        [&](const Json::Value& e) {
          return e["event"].asString() == "connect" && std::to_string(e["remotePort"].asInt()) == port;
        },
        5s, &from);
    ok = ok && connected.has_value();
    if (!ok) return;
    // Commands that push frames name their target connection by this number.
    conn = (*connected)["conn"].asInt();
    std::string key, error;
    ok = util::MessageHanderGetSessionKeyV1::SyncSendMessage(&filter, &key, &error) == 0 && key.size() >= 16;
    if (!ok) return;
    // The key has to be installed before the login goes out, as the login is the first exchange
    // after the key was agreed.
    filter.SetSessionKey(key.data(), key.size());
    const std::string user = "user" + std::to_string(uid);
    Json::Value accounts;
    accounts["op"] = "accounts";
    accounts["accounts"][user]["digest"] = "digest-" + user;
    accounts["accounts"][user]["uid"] = uid;
    // The fixture must hold the account before the login arrives, with the same digest the login
    // sends.
    ok = server.Control(accounts)["event"].asString() == "ok";
    uiadaptor::LoginRsp login;
    ok = ok && util::MessageHanderLoginV1::SyncSendMessage(uiadaptor::ClientInfo(), &login, user, "digest-" + user,
                                                           &filter, false) == 0 &&
         login.m_rcode == 0 && login.uid == uid;
  }
  ~RelayClient() {
    // The owner is detached before the filter stops, so the shutdown happens with an owner that no
    // longer takes part.
    owner.Detach();
    filter.Stop();
  }
  int uid;
  bool ok = false;
  int conn = 0;
  // Declared before the filter, which holds a pointer to it: members are destroyed in reverse
  // order, so the owner outlives the filter.
  protocol_test::FakeOwner owner;
  util::ChatMsgFilter filter;
};

TEST_F(PeerTransferTest, BlocksFromAFaultyPeerReachTheCallerAsTheirCodes) {
  // 2097152 bytes make ten full blocks and one of 97152, the 11 announced in the offer. Only
  // blocks 0 to 8 are fetched: a good one at each end and the seven faults between them.
  const std::string content = MakeContent(2 * kMiB, 13);
  TempFile file(content);
  Json::Value serve = ParseJson(R"({"op":"peer-serve","fileUrl":"file-3","faults":{
      "1":"error","2":"cancel","3":"badCheck","4":"short","5":"long","6":"wrongIndex","7":"wrongUrl"}})");
  serve["file"] = file.path();
  const Json::Value served = server.Control(serve);
  ASSERT_EQ(served["event"].asString(), "ok");
  const int peer_port = served["peerPort"].asInt();
  // The peer offers the file through the server; its addresses put a dead
  // loopback address first.
  RelayClient receiver(server, 1002);
  ASSERT_TRUE(receiver.ok);
  Json::Value offer = ParseJson(R"({"op":"relay-push","fromUid":3003,"innerCmd":50001,
      "innerType":"im_p2p.P2pDirectSendFileReq","inner":{"file_url":"file-3","original_file_name":"f.bin",
      "file_block_size":200000,"md5":"x","service_addr":[{"ip":"127.0.0.2"},{"ip":"127.0.0.1"}]}})");
  offer["conn"] = receiver.conn;
  offer["inner"]["file_size"] = Json::Value::Int64(content.size());
  offer["inner"]["file_block_count"] = 11;
  // The port is known only once the fixture is serving, so it is filled into both addresses here.
  // They differ in the IP alone, which makes the choice of address the only thing that can fail.
  for (Json::Value& address : offer["inner"]["service_addr"]) address["port"] = std::to_string(peer_port);
  ASSERT_EQ(server.Control(offer)["event"].asString(), "ok");
  const auto offers = receiver.owner.WaitNotifications(1, 10s);
  ASSERT_EQ(offers.size(), 1u);
  auto offered = std::dynamic_pointer_cast<uiadaptor::P2PDirectSendFileNotification>(offers[0]);
  ASSERT_TRUE(offered);
  EXPECT_EQ(offered->source_id, 3003);
  EXPECT_EQ(offered->file_size, static_cast<int64_t>(content.size()));
  uiadaptor::P2pDirectSendFileRsp accept;
  ASSERT_EQ(util::MessageHanderP2pDirectSendFileNotificationV1::AsyncSendTransferMessage(
                receiver.filter, 1002, 3003, static_cast<uint32_t>(offered->seq), accept),
            0);
  const auto accepted = server.WaitEvent(ChatServerProcess::Received(122), 5s);
  ASSERT_TRUE(accepted);
  // The answer repeats the offer's sequence number, since that is how the offering side matches it
  // to the send that waits for it.
  EXPECT_EQ((*accepted)["header"]["seq"].asInt(), offered->seq);
  EXPECT_EQ((*accepted)["body"]["cmd_id"].asInt(), 50002);
  // 99 is not a valid index here, so the 1 below proves it was written: the first address failed
  // and the second connected.
  size_t used = 99;
  auto link = ConnectOutgoingLink(offered->service_addr_list, &used);
  ASSERT_TRUE(link);
  EXPECT_EQ(used, 1u);

  std::string data;
  const std::vector<int> codes = FetchBlocks(*link, "file-3", 9, &data);
  // Block 1 brings the peer's error code and block 2 its cancel code. The next five, with a bad
  // check byte, a wrong length either way, a wrong index and a wrong URL, all become -109. The
  // closing 0 shows that no fault breaks the link or shifts later answers.
  EXPECT_EQ(codes, (std::vector<int>{0, -101, -107, -109, -109, -109, -109, -109, 0}));
  // Data is added for code 0 only, so the result is block 0 followed directly by block 8, which
  // starts at 1600000.
  EXPECT_TRUE(data == content.substr(0, kBlockSize) + content.substr(8 * kBlockSize, kBlockSize));
  uiadaptor::P2pDirectFinishFileTransferRsp done;
  ASSERT_EQ(util::MessageHanderP2pDirectFinishFileTransferV1::SyncSendMessage(*link, 7, 1, -109, &done, "file-3",
                                                                              "bad block"),
            0);
  EXPECT_EQ(done.m_rcode, 0);
  const auto notice = server.WaitEvent(ChatServerProcess::Named("peer-finish"), 5s);
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["notice"]["ret_code"].asInt(), -109);
  EXPECT_EQ((*notice)["notice"]["requestor"].asInt(), 1);
  // Every request asked for the block size, at the block's offset, checked by sum.
  for (const Json::Value& request : server.Events(ChatServerProcess::Named("peer-request"))) {
    EXPECT_EQ(request["size"].asInt(), kBlockSize);
    EXPECT_EQ(request["offset"].asInt64(), request["index"].asInt64() * kBlockSize);
    EXPECT_EQ(request["method"].asInt(), 1);
  }
  link->Stop();
}

TEST_F(PeerTransferTest, AnOfferAndAFinishTravelThroughTheRelayAndTheAnswersCompleteTheWaits) {
  // Two signed-in clients on one server. Everything between them passes through the fixture; no
  // listener is started, and the addresses in the offer are only carried, never connected to.
  RelayClient sender(server, 1001), receiver(server, 1002);
  ASSERT_TRUE(sender.ok && receiver.ok);
  const std::vector<uiadaptor::HostAddressData> addresses = {{"127.0.0.2", "40123"}, {"127.0.0.1", "40123"}};
  // The send blocks until the other side answers, so it runs on a second thread while this one
  // plays the receiver.
  auto offer = std::async(std::launch::async, [&] {
    uiadaptor::P2pDirectSendFileRsp verdict;
    const int result = util::MessageHanderP2pDirectSendFileNotificationV1::SyncSendTransferMessage(
        sender.filter, 1001, 1002, addresses, 1234567, kBlockSize, 7, &verdict, "url-9", "../a b.txt",
        "1B2M2Y8AsgTpgAmY7PhCfg==");
    // Both values are returned because they mean different things: `result` says whether an answer
    // came, `verdict` what the other user decided.
    return std::make_pair(result, verdict);
  });
  const auto pushed = receiver.owner.WaitNotifications(1, 10s);
  ASSERT_EQ(pushed.size(), 1u);
  auto notification = std::dynamic_pointer_cast<uiadaptor::P2PDirectSendFileNotification>(pushed[0]);
  ASSERT_TRUE(notification);
  EXPECT_EQ(notification->source_id, 1001);
  EXPECT_EQ(notification->file_url, "url-9");
  EXPECT_EQ(notification->original_file_name, "../a b.txt");  // passed up as it came
  EXPECT_EQ(notification->file_size, 1234567);
  EXPECT_EQ(notification->md5, "1B2M2Y8AsgTpgAmY7PhCfg==");
  ASSERT_EQ(notification->service_addr_list.size(), 2u);
  EXPECT_EQ(notification->service_addr_list[0].ip, "127.0.0.2");
  EXPECT_EQ(notification->service_addr_list[1].ip, "127.0.0.1");
  EXPECT_EQ(notification->service_addr_list[1].port, "40123");

  // A refusal is still a delivered answer. The send below returns 0 and the offering side's wait
  // also ends with 0; the -983 shows up only in the verdict.
  uiadaptor::P2pDirectSendFileRsp refusal;
  refusal.m_rcode = -983;
  refusal.m_rmsg = "sessions not loaded";
  ASSERT_EQ(util::MessageHanderP2pDirectSendFileNotificationV1::AsyncSendTransferMessage(
                receiver.filter, 1002, 1001, static_cast<uint32_t>(notification->seq), refusal),
            0);
  ASSERT_EQ(offer.wait_for(10s), std::future_status::ready);
  const auto [result, verdict] = offer.get();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(verdict.m_rcode, -983);
  EXPECT_EQ(verdict.m_rmsg, "sessions not loaded");

  // The receiver's 122: relay code 0, no relay text, the inner answer.
  const auto answer = server.WaitEvent(
      [](const Json::Value& e) { return ChatServerProcess::Received(122)(e); }, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["body"]["cmd_id"].asInt(), 50002);
  // The relay's own code stays 0 because relaying worked; the refusal travels in the inner
  // message.
  EXPECT_EQ((*answer)["body"]["ret_code"].asInt(), 0);
  EXPECT_FALSE((*answer)["body"].isMember("ret_message"));
  // The answer is addressed to the client that made the offer, which is how the server knows where
  // to pass it on.
  EXPECT_EQ((*answer)["header"]["touid"].asInt(), 1001);

  // The finish notice the other way, relayed and answered.
  auto finish = std::async(std::launch::async, [&] {
    uiadaptor::P2pDirectFinishFileTransferRsp done;
    // Must be overwritten by the answer: the final comparison expects the pair 0 and 0, and 77
    // would show that the reply was never read.
    done.m_rcode = 77;
    const int code = util::MessageHanderP2pDirectFinishFileTransferV1::SyncSendTransferMessage(
        receiver.filter, 1002, 1001, 1, -107, &done, "url-9", "cancelled by user");
    return std::make_pair(code, done.m_rcode);
  });
  // A single notification is expected here, and it must be the finish. Had the earlier answer to
  // the offer also been handed up as a notification, it would come first and the cast would fail.
  const auto notices = sender.owner.WaitNotifications(1, 10s);
  ASSERT_EQ(notices.size(), 1u);
  auto notice = std::dynamic_pointer_cast<uiadaptor::FinishFileTransferNotification>(notices[0]);
  ASSERT_TRUE(notice);
  // A relayed notice has no link of its own, so its answer has to go back through the relay with
  // the uids swapped and the notice's sequence number.
  EXPECT_FALSE(notice->direct_connection);
  EXPECT_EQ(notice->source_id, 1002);
  EXPECT_EQ(notice->transfer_direction, 1);
  EXPECT_EQ(notice->result_code, -107);
  EXPECT_EQ(notice->result_text, "cancelled by user");
  uiadaptor::P2pDirectFinishFileTransferRsp taken;
  ASSERT_EQ(util::MessageHanderP2pDirectFinishFileTransferNotificationV1::AsyncSendTransferMessage(
                sender.filter, 1001, 1002, static_cast<uint32_t>(notice->seq), taken),
            0);
  ASSERT_EQ(finish.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(finish.get(), std::make_pair(0, 0));
}

// Counts the frames that reach the relay request handler's default.
class CountingRelayHandler : public util::MessageHanderP2pTransferMessageV1 {
 public:
  // Counts and then hands on, so the behaviour under test stays that of the base class. The
  // counter is atomic because the test reads it while frames may still be arriving on another
  // thread.
  bool HandleMessage(util::ChatMessagePtr frame) override {
    ++defaults;
    return util::MessageHanderP2pTransferMessageV1::HandleMessage(frame);
  }
  std::atomic<int> defaults{0};
};

std::string Serialized(const google::protobuf::MessageLite& message) {
  std::string bytes;
  // The partial form is used because some messages below leave fields out on purpose, and the
  // normal one expects every required field to be set.
  message.SerializePartialToString(&bytes);
  return bytes;
}

TEST_F(PeerTransferTest, RelayFixedValuesAndReplyCases) {
  auto counting = std::make_shared<CountingRelayHandler>();
  RelayClient client(server, 1001, counting);
  ASSERT_TRUE(client.ok);

  im_p2p::P2pDirectSendFileRsp inner_ok;
  inner_ok.set_ret_code(0);
  inner_ok.set_ret_message("");
  // `result` is what the send returns and `rcode` what is left in the verdict, which starts at 55;
  // a case expecting 55 therefore says the code was not touched.
  struct ReplyCase {
    const char* name;
    std::string reply_hex;  // the 122 body; empty: no body at all
    int result;
    int rcode;
  };
  // The relay code is 5 but the inner answer says 0, and the case expects success: the inner
  // answer decides, not the value of the relay's code.
  im_p2p::P2pMessageRsp relay5;
  relay5.set_cmd_id(50002);
  relay5.set_ret_code(5);
  relay5.set_msg_body(Serialized(inner_ok));
  im_p2p::P2pMessageRsp no_body;
  no_body.set_cmd_id(50002);
  no_body.set_ret_code(0);
  // Differs from the first message only in the missing relay code, which shows that the field has
  // to be present even though its value is not what decides.
  im_p2p::P2pMessageRsp no_code;
  no_code.set_cmd_id(50002);
  no_code.set_msg_body(Serialized(inner_ok));
  im_p2p::P2pMessageRsp bad_inner;
  bad_inner.set_cmd_id(50002);
  bad_inner.set_ret_code(0);
  // Each of these bytes has its top bit set, which in protobuf means that more of the number
  // follows, so the body ends inside its first tag and cannot be parsed.
  bad_inner.set_msg_body("\xff\xff\xff");
  im_p2p::P2pDirectSendFileRsp refused;
  refused.set_ret_code(-983);
  refused.set_ret_message("later");
  im_p2p::P2pMessageRsp relay_refused;
  relay_refused.set_cmd_id(50002);
  relay_refused.set_ret_code(0);
  relay_refused.set_msg_body(Serialized(refused));
  const ReplyCase cases[] = {
      {"relay code 5, inner 0", Hex(Serialized(relay5)), 0, 0},
      {"no msg_body", Hex(Serialized(no_body)), -996, 55},
      {"no relay ret_code", Hex(Serialized(no_code)), -996, 55},
      {"inner does not parse", Hex(Serialized(bad_inner)), -996, 55},
      {"inner refusal", Hex(Serialized(relay_refused)), 0, -983},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Used up by one frame, so each case gets its own reply and cannot be answered by the script
    // of the case before.
    Json::Value script = ParseJson(R"({"op":"script","cmdid":121,"times":1,"reply":[{"cmdid":122}]})");
    script["reply"][0]["bodyHex"] = c.reply_hex;
    ASSERT_EQ(server.Control(script)["event"].asString(), "ok");
    size_t from = server.EventCount();
    uiadaptor::P2pDirectSendFileRsp verdict;
    // Presets for both fields, to tell apart a field that is left alone and one that is cleared.
    verdict.m_rcode = 55;
    verdict.m_rmsg = "preset";
    EXPECT_EQ(util::MessageHanderP2pDirectSendFileNotificationV1::SyncSendTransferMessage(
                  client.filter, 1001, 1002, {{"127.0.0.1", "40001"}}, 10, kBlockSize, 1, &verdict, "u", "n", "m"),
              c.result);
    EXPECT_EQ(verdict.m_rcode, c.rcode);
    if (c.rcode == -983) {
      EXPECT_EQ(verdict.m_rmsg, "later");
    }
    // On failure the code keeps its preset but the text is emptied, so a caller must look at the
    // returned value first: the code may still be whatever was there before.
    if (c.result != 0) {
      EXPECT_EQ(verdict.m_rmsg, "");
    }
    // The envelope as sent: inner 50001, os_type 0, "windows", mobile_type present and empty.
    const auto sent = server.WaitEvent(ChatServerProcess::Received(121), 1s, &from);
    ASSERT_TRUE(sent);
    EXPECT_EQ((*sent)["header"]["touid"].asInt(), 1002);
    EXPECT_EQ((*sent)["header"]["uid"].asInt(), 1001);
    EXPECT_EQ((*sent)["body"]["cmd_id"].asInt(), 50001);
    EXPECT_EQ((*sent)["body"]["os_type"].asInt(), 0);
    EXPECT_EQ((*sent)["body"]["mobile_os_type"].asString(), "windows");
    EXPECT_TRUE((*sent)["body"].isMember("mobile_type"));
    EXPECT_EQ((*sent)["body"]["mobile_type"].asString(), "");
    // Looks at the raw bytes as well: 22 is the protobuf tag of a length-delimited field 4, and 00
    // its length. An empty string appears like this only when it was set, not when it was left
    // out.
    EXPECT_NE((*sent)["bodyHex"].asString().find("2200"), std::string::npos);
  }
  // All five replies, the unusable ones too, were matched to their waiting send and did not fall
  // through to the default handling.
  EXPECT_EQ(counting->defaults.load(), 0);

  // Pushes that are dropped: inner block request, inner body that does not
  // parse, an envelope without cmd_id; then one offer that goes through.
  im_p2p::P2pDirectGetFileByUrlReq block;
  block.set_file_url("u");
  block.set_file_block_size(kBlockSize);
  block.set_file_block_index(0);
  block.set_file_successful_download_bytes(0);
  block.set_file_verify_method(1);
  Json::Value push = ParseJson(R"({"op":"relay-push","fromUid":1002,"innerCmd":50003})");
  push["conn"] = client.conn;
  // The inner message is well formed, so it is its command, 50003, that gets it dropped: blocks
  // are asked for on a direct link and not through the relay.
  push["innerHex"] = Hex(Serialized(block));
  ASSERT_EQ(server.Control(push)["event"].asString(), "ok");
  push["innerCmd"] = 50001;
  // The command is now that of an offer, but the two bytes are an unfinished protobuf tag, so the
  // inner message does not parse.
  push["innerHex"] = "ffff";
  ASSERT_EQ(server.Control(push)["event"].asString(), "ok");
  // The body 10 00 is a single protobuf field, number 2, with the value 0, and nothing else, so
  // the envelope has no inner command to go by.
  Json::Value raw = ParseJson(R"({"op":"push","cmdid":121,"bodyHex":"1000"})");
  raw["conn"] = client.conn;
  ASSERT_EQ(server.Control(raw)["event"].asString(), "ok");
  // The push that gets through is a finish notice, 50005. It is sent last on the same connection,
  // so once it has arrived the three before it have been handled.
  push["innerCmd"] = 50005;
  im_p2p::P2pDirectFinishFileTransferReq notice;
  notice.set_file_url("u");
  notice.set_requestor(0);
  notice.set_ret_code(0);
  push["innerHex"] = Hex(Serialized(notice));
  ASSERT_EQ(server.Control(push)["event"].asString(), "ok");
  const auto got = client.owner.WaitNotifications(1, 5s);
  // Exactly one notification shows that the earlier pushes were dropped, and that dropping them
  // left the connection usable.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->GetType(), uiadaptor::CHATMESSAGETYPE_P2P_DIRECT_FINISH_FILE_TRANSFER_REQ);
  EXPECT_EQ(got[0]->source_id, 1002);
  EXPECT_EQ(got[0]->result_text, "");  // absent text: empty

  // The relayed finish without waiting: a fresh seq, and its late 122 falls to the default.
  Json::Value echo = ParseJson(R"({"op":"script","cmdid":121,"times":1,"reply":[{"cmdid":122,"delayMs":100}]})");
  inner_ok.Clear();
  im_p2p::P2pDirectFinishFileTransferRsp finish_ok;
  finish_ok.set_ret_code(0);
  im_p2p::P2pMessageRsp finish_relay;
  finish_relay.set_cmd_id(50006);
  finish_relay.set_ret_code(0);
  finish_relay.set_msg_body(Serialized(finish_ok));
  // The reply comes 100 ms late, when the send that caused it has long returned and nothing waits
  // for its sequence number.
  echo["reply"][0]["bodyHex"] = Hex(Serialized(finish_relay));
  ASSERT_EQ(server.Control(echo)["event"].asString(), "ok");
  size_t from = server.EventCount();
  // This call uses up a number itself, so the next frame sent must carry the one after it; if it
  // returns 20, the finish goes out as 21.
  const uint32_t before = client.filter.NextSeq();
  ASSERT_EQ(util::MessageHanderP2pDirectFinishFileTransferV1::AsyncSendTransferMessage(client.filter, 1001, 1002, 0,
                                                                                       -107, "u", "stop"),
            0);
  const auto sent = server.WaitEvent(ChatServerProcess::Received(121), 5s, &from);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)["header"]["seq"].asUInt(), before + 1);
  EXPECT_EQ((*sent)["body"]["cmd_id"].asInt(), 50005);
  // The count was 0 after the waited sends, so the 1 can only be this late answer. It arrives on
  // its own time, so the check polls for it.
  EXPECT_TRUE(WaitFor([&] { return counting->defaults.load() == 1; }, 5s));
}

}  // namespace
}  // namespace peer_test
