// The I/O services of a filter. Whatever size is asked, the pool holds one
// service, so every connection of a filter completes on one I/O thread.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace IO_Service_Pool {

class io_service_pool {
 public:
  using io_service = boost::asio::io_context;

  explicit io_service_pool(std::size_t size);  // size is ignored: one service
  ~io_service_pool();
  io_service_pool(const io_service_pool&) = delete;
  io_service_pool& operator=(const io_service_pool&) = delete;

  // The next service, round-robin. Any thread.
  io_service& get_io_service();
  // Runs every service's event loop, one thread each, and joins them: blocks
  // until the loops end (work released and idle, or stopped).
  void run();
  // Clears the stopped state of every service so it can run again.
  void reset();
  // Lets the loops end once idle (drops the work guards). Any thread.
  void release_work();
  // Ends the loops at once; handlers still queued are not run.
  void stop();

 private:
  using work_guard = boost::asio::executor_work_guard<io_service::executor_type>;
  std::vector<std::unique_ptr<io_service>> io_services_;
  std::vector<std::unique_ptr<work_guard>> work_;
  std::size_t next_ = 0;
};

}  // namespace IO_Service_Pool
