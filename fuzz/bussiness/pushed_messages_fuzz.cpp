// Any pushed im::MsgData body through the push's notification, the message
// store (a real user database in a temporary folder) and the system texts:
// never a fault; a message stored is found again under its key, once.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bussiness/cache_routines.h"
#include "protocol/handlers/message_hander_message_notification_v1.h"
#include "records/notifications.h"
#include "store/database_util.h"
#include "wire/SessionMsg.pb.h"

namespace {

constexpr int kUid = 1001;

char g_dir[] = "/tmp/fuzz_pushed_messages_XXXXXX";

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_dir, ec);
}

struct Client {
  std::shared_ptr<util::DatabaseUtil> store = std::make_shared<util::DatabaseUtil>();
  std::unique_ptr<bussiness::CacheRoutines> cache;
  Client() {
    if (!mkdtemp(g_dir)) std::abort();
    std::atexit(RemoveFolder);
    store->SetBaseFolder(g_dir);
    if (!store->OpenCommonDatabase() || !store->OpenUserDatabase(kUid)) std::abort();
    cache = std::make_unique<bussiness::CacheRoutines>(nullptr, store);
    cache->StoreUserShortInfoList(kUid, {{12, "张三", "", 0}, {34, "李四", "", 0}});
  }
};

Client& TheClient() {
  static Client* client = new Client();
  return *client;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  im::MsgData push;
  if (!push.ParseFromArray(data, static_cast<int>(size))) return 0;
  uiadaptor::NotificationPtr built = util::MessageHanderMessageNotificationV1::BuildNotification(push);
  if (!built) return 0;
  auto& n = static_cast<uiadaptor::MessageDataNotification&>(*built);
  Client& client = TheClient();
  uiadaptor::MsgData m = n.msg_data;
  std::vector<uiadaptor::MsgData> list{m};
  const util::CacheWriteResult result = client.cache->StoreMessageDataList(kUid, list);
  // Only a message with a server id is one row for good; one without (id 0)
  // has no key to find it again by, and each store keeps it under its own.
  if (result == util::CacheWriteResult::kStored && m.session_id != 0 && m.msg_id != 0) {
    std::vector<uiadaptor::MsgData> again{m};
    if (client.cache->StoreMessageDataList(kUid, again) == util::CacheWriteResult::kStored) std::abort();
  }
  client.cache->FillSystemMessageText(m);
  client.cache->FillSystemMessageText(n.msg_data);
  return 0;
}
