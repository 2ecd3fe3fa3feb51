#pragma once
// The process's two thread pools. Created at first use, never destroyed and
// never joined: a running download must not hold the process at exit.
namespace asio {
class thread_pool;
}

namespace mirel::app {

// Runs the task commands (downloads) and nothing that waits on another job.
asio::thread_pool& task_pool();

// Blocking work handed off the main thread and off the task threads: hashing
// a ROM folder, the relay probe, replay and fs file reads, the emulator stop
// procedure. Apart from the task pool: a task waiting for a job queued behind
// itself on its own pool would wait for ever once every task thread does so.
asio::thread_pool& blocking_pool();

} // namespace mirel::app
