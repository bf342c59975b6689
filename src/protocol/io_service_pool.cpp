#include "protocol/io_service_pool.h"

#include <thread>

#include "common/log_manager.h"
#include "platform/crash/alt_stack.h"

namespace IO_Service_Pool {

io_service_pool::io_service_pool(std::size_t /*size*/) {
  io_services_.push_back(std::make_unique<io_service>());
  work_.push_back(std::make_unique<work_guard>(io_services_.back()->get_executor()));
}

io_service_pool::~io_service_pool() {
  static const char kName[] = "IO_Service_Pool::io_service_pool::~io_service_pool";
  reset();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : reset(); end", kName);
  work_.clear();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : work_.clear(); end", kName);
  io_services_.clear();
  WriteLevelLog(LOG_LEVEL_DEBUG, "%s : io_services_.clear(); end", kName);
}

io_service_pool::io_service& io_service_pool::get_io_service() {
  io_service& s = *io_services_[next_];
  next_ = (next_ + 1) % io_services_.size();
  return s;
}

void io_service_pool::run() {
  std::vector<std::thread> threads;
  // The I/O thread parses every frame and runs every push handler: like every
  // thread of the client it needs its own signal stack, or a stack overflow
  // there would end the process without a crash report.
  for (auto& s : io_services_) {
    threads.emplace_back([&s] {
      (void)platform::InstallAltSignalStack();
      s->run();
    });
  }
  for (auto& t : threads) t.join();
}

void io_service_pool::reset() {
  for (auto& s : io_services_) s->restart();
}

void io_service_pool::release_work() {
  for (auto& w : work_) w->reset();
}

void io_service_pool::stop() {
  for (auto& s : io_services_) s->stop();
}

}  // namespace IO_Service_Pool
