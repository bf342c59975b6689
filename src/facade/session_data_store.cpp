// The process-wide store of session data objects.
#include "facade/session_data_store.h"

#include <glog/logging.h>

#include <new>
#include <utility>

uint64_t SessionDataStore::Key(int64_t id, int type) {
  // Exactly what the key text "type_id" spells: the type and the id's low
  // 32 bits, each as a signed 32-bit value.
  return (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
         static_cast<uint32_t>(static_cast<uint64_t>(id));
}

SessionDataStore::Shard& SessionDataStore::ShardOf(uint64_t key) const {
  // Fibonacci hashing spreads neighbouring ids over the parts.
  return m_shards[(key * 0x9E3779B97F4A7C15ull) >> 60];
}

SessionDataStore& SessionDataStore::GetInstance() {
  static SessionDataStore store;
  return store;
}

std::shared_ptr<CSessionData> SessionDataStore::GetOrCreate(int64_t id, int type) {
  const uint64_t key = Key(id, type);
  Shard& shard = ShardOf(key);
  std::lock_guard<std::mutex> lock(shard.lock);
  auto it = shard.sessions.find(key);
  if (it != shard.sessions.end()) return it->second;
  try {
    auto data = std::make_shared<CSessionData>(id, type);
    shard.sessions.emplace(key, data);
    return data;
  } catch (const std::bad_alloc&) {
    LOG(ERROR) << "SessionDataStore::GetOrCreate: no memory for session " << type << "_"
               << static_cast<int32_t>(key & 0xffffffffu);
    return nullptr;
  }
}

bool SessionDataStore::Find(int64_t id, int type, std::shared_ptr<CSessionData>& data) const {
  const uint64_t key = Key(id, type);
  Shard& shard = ShardOf(key);
  std::shared_ptr<CSessionData> found;
  {
    std::lock_guard<std::mutex> lock(shard.lock);
    auto it = shard.sessions.find(key);
    if (it != shard.sessions.end()) found = it->second;
  }
  // The caller's old object may be the last reference: freed outside the lock.
  data.swap(found);
  return data != nullptr;
}

void SessionDataStore::Remove(int64_t id, int type) {
  const uint64_t key = Key(id, type);
  Shard& shard = ShardOf(key);
  std::shared_ptr<CSessionData> removed;  // freed after the lock is released
  std::lock_guard<std::mutex> lock(shard.lock);
  auto it = shard.sessions.find(key);
  if (it == shard.sessions.end()) return;
  removed = std::move(it->second);
  shard.sessions.erase(it);
}

size_t SessionDataStore::GetCount() const {
  size_t count = 0;
  for (const Shard& shard : m_shards) {
    std::lock_guard<std::mutex> lock(shard.lock);
    count += shard.sessions.size();
  }
  return count;
}
