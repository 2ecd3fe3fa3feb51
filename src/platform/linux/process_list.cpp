// The Linux process list: executables read from /proc/<pid>/exe, and a pidfd
// per held process, so signals and the liveness test reach that process even
// when its id has been reused meanwhile.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process_list.hpp"
#include "util/os_error.hpp"

namespace mirel::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> read_exe(Pid pid) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

bool parse_pid(const std::string& name, Pid& out) {
  if (name.empty() || name.size() > 10) return false;
  uint64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v == 0 || v > UINT32_MAX) return false;
  out = static_cast<Pid>(v);
  return true;
}

// A pidfd turns readable once its process has ended (a zombie included).
bool has_ended(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

class LinuxProcessList final : public ProcessList {
public:
  ~LinuxProcessList() override {
    for (const auto& [pid, fd] : held_)
      ::close(fd);
  }

  std::vector<ProcessEntry> processes() override {
    std::vector<ProcessEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      Pid pid = 0;
      if (parse_pid(it->path().filename().string(), pid)) out.push_back({pid, read_exe(pid)});
    }
    return out;
  }

  bool hold(Pid pid, const fs::path& exe) override {
    if (held_.count(pid)) return true;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return false;
    // The id may have been reused between the listing and the pidfd: the
    // process the pidfd names must still run the same executable.
    if (read_exe(pid) != exe || has_ended(fd)) {
      ::close(fd);
      return false;
    }
    held_[pid] = fd;
    return true;
  }

  bool running(Pid pid) override {
    auto it = held_.find(pid);
    return it != held_.end() && !has_ended(it->second);
  }

  StopRequest request_stop(Pid pid, bool force) override {
    StopRequest r{force ? "SIGKILL" : "SIGTERM", ""};
    auto it = held_.find(pid);
    if (it == held_.end()) {
      r.outcome = "Err(" + util::errno_text(ESRCH) + ")";
      return r;
    }
    int sig = force ? SIGKILL : SIGTERM;
    if (::syscall(SYS_pidfd_send_signal, it->second, sig, nullptr, 0) == 0)
      r.outcome = "Ok(())";
    else
      r.outcome = "Err(" + util::errno_text(errno) + ")";
    return r;
  }

  void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }

  Pid self() const override { return static_cast<Pid>(::getpid()); }

private:
  std::map<Pid, int> held_;
};

} // namespace

std::unique_ptr<ProcessList> make_process_list() { return std::make_unique<LinuxProcessList>(); }

} // namespace mirel::platform
