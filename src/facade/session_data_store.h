// The process-wide map from a session to its CSessionData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "facade/session_data.h"

// Sessions are keyed as their SessionIdentity text names them: by the type and
// the low 32 bits of the id, so (4294967297, 2) and (1, 2) are one session.
// The store hands out shared pointers: an object stays usable by every thread
// that holds it, and Remove only makes the store forget it. Safe to call from
// any thread; the store's locks guard only the map, never work on an object.
class SessionDataStore {
 public:
  SessionDataStore() = default;
  SessionDataStore(const SessionDataStore&) = delete;
  SessionDataStore& operator=(const SessionDataStore&) = delete;
  // Frees the objects no one else holds any more.
  ~SessionDataStore() = default;

  // The process-wide store, made on first use and destroyed at exit. An object
  // that uses it while it is itself destroyed at exit calls this first in its
  // own constructor, so that the store outlives it.
  static SessionDataStore& GetInstance();

  // The session's object, made with that id and type when absent; empty only
  // when it cannot be made.
  std::shared_ptr<CSessionData> GetOrCreate(int64_t id, int type);
  // The session's object; false (object reset) when absent.
  bool Find(int64_t id, int type, std::shared_ptr<CSessionData>& data) const;
  // Forgets the session; holders keep their object. Nothing when absent.
  void Remove(int64_t id, int type);
  // The number of sessions held.
  size_t GetCount() const;

 private:
  // Independent parts of the map, so that lookups from several threads for
  // different sessions rarely wait for one another.
  static constexpr size_t kShardCount = 16;
  struct alignas(64) Shard {
    mutable std::mutex lock;
    std::unordered_map<uint64_t, std::shared_ptr<CSessionData>> sessions;  // guarded by lock
  };

  static uint64_t Key(int64_t id, int type);
  Shard& ShardOf(uint64_t key) const;

  mutable Shard m_shards[kShardCount];
};
