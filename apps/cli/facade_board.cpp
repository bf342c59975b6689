/*
 * Keeps a queue of JSON lines per kind, filled by Post and drained by Take. Take sleeps until its
 * kind has a line, its time runs out or Stop is called. The queues and the stop flag are shared
 * under one mutex.
 */
#include "facade_board.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace cli {
namespace {

std::mutex g_mutex;  // guards the two below
std::condition_variable g_changed;
std::map<std::string, std::deque<Json::Value>> g_lines;
bool g_stopped = false;

}  // namespace

EventBoard& EventBoard::Instance() {
  static EventBoard board;
  return board;
}

void EventBoard::Post(const std::string& kind, const Json::Value& line) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines[kind].push_back(line);
  // One condition variable serves all kinds, so waking a single waiter could pick one for another
  // kind.
  g_changed.notify_all();
}

int EventBoard::Take(const std::string& kind, long long timeout_ms, Json::Value* line) {
  std::unique_lock<std::mutex> lock(g_mutex);
  const bool came = g_changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    if (g_stopped) return true;
    auto it = g_lines.find(kind);
    return it != g_lines.end() && !it->second.empty();
  });
  // Tested before the queue, so lines still queued are not handed out after Stop.
  if (g_stopped) return -997;
  if (!came) return -1;
  std::deque<Json::Value>& queue = g_lines[kind];
  *line = std::move(queue.front());
  queue.pop_front();
  return 0;
}

void EventBoard::Stop() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_stopped = true;
  g_changed.notify_all();
}

}  // namespace cli
