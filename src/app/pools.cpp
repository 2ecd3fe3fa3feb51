#include "app/pools.hpp"

#include <algorithm>
#include <thread>

#include <asio/thread_pool.hpp>

namespace mirel::app {

asio::thread_pool& task_pool() {
  static auto* pool = new asio::thread_pool(std::max(2u, std::thread::hardware_concurrency()));
  return *pool;
}

// Enough threads that the page's two ROM-folder scans, a relay probe, a file
// read and an emulator stop all run at once, and besides them one thread
// fewer than the cores for the jobs that hash a folder's files together with
// the scan's own thread.
asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(5 + std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

} // namespace mirel::app
