#pragma once
// The operating system's process list as the emulator stop procedure needs
// it: which processes run which executable, a hold on a process so that a
// reused process id is never reached, the close request and the forced end.
// One implementation per OS (linux/, windows/) and a fake in the tests.
// Used from one thread at a time (the blocking pool's job of one call).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirel::platform {

using Pid = uint32_t;

struct ProcessEntry {
  Pid pid = 0;
  std::optional<std::filesystem::path> exe; // none when it cannot be read
};

// What a stop request sent and how that went, for the log line
// "{sent} pid {} force={}: {outcome}".
struct StopRequest {
  std::string sent;    // "SIGTERM", "SIGKILL", "taskkill"
  std::string outcome; // "Ok(...)" or "Err(...)"
};

class ProcessList {
public:
  virtual ~ProcessList() = default;

  // Every running process of the system, with its executable where it can be read.
  virtual std::vector<ProcessEntry> processes() = 0;
  // Takes hold of `pid` if it still runs `exe`; every later call for `pid`
  // reaches that process only. False when it has ended or now runs something else.
  virtual bool hold(Pid pid, const std::filesystem::path& exe) = 0;
  // True while the held process has not ended (a zombie has ended).
  virtual bool running(Pid pid) = 0;
  // Asks the held process to close, or ends it by force. Blocking.
  virtual StopRequest request_stop(Pid pid, bool force) = 0;
  virtual void sleep(std::chrono::milliseconds duration) = 0;
  // The id of this program's own process, which is never stopped.
  virtual Pid self() const = 0;
};

// The real list of this OS.
std::unique_ptr<ProcessList> make_process_list();

} // namespace mirel::platform
