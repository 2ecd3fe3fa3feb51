// POSIX form of the child process: posix_spawn in a new session, SIGPIPE left
// ignored for the child, one reader thread per child.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/line_splitter.hpp"

extern char** environ;

namespace mirel::platform {

namespace {

// An ignored SIGPIPE stays ignored across exec; posix_spawn can reset a
// signal to its default but cannot set one to ignored, so the lobby ignores it
// itself (its own socket code never relies on the signal).
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string os_error(int e) { return std::strerror(e); }

struct Fds {
  int out = -1, err = -1;
};

// Reader thread: both streams to their end, then the exit status.
void read_child(int pid, Fds fds, ChildEvents ev) {
  LineSplitter out_lines, err_lines;
  pollfd p[2] = {{fds.out, POLLIN, 0}, {fds.err, POLLIN, 0}};
  std::string buf(64 * 1024, '\0');
  int open_streams = 2;
  while (open_streams > 0) {
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      auto n = ::read(p[i].fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      auto& splitter = i == 0 ? out_lines : err_lines;
      auto& sink = i == 0 ? ev.on_stdout : ev.on_stderr;
      if (n > 0) {
        splitter.feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), sink);
        continue;
      }
      splitter.finish(sink);
      ::close(p[i].fd);
      p[i].fd = -1;
      --open_streams;
    }
  }
  for (auto& f : p)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  int r;
  while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (r < 0) return ev.on_close(std::nullopt, std::nullopt);
  if (WIFSIGNALED(status)) return ev.on_close(std::nullopt, WTERMSIG(status));
  ev.on_close(WEXITSTATUS(status), std::nullopt);
}

} // namespace

Result<int> spawn_child(const SpawnSpec& spec, ChildEvents events) {
  if (!spec.program.is_absolute())
    return err("program path is not absolute: " + spec.program.string());
  ignore_sigpipe();
  int out[2], errp[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return err("failed to create pipe: " + os_error(errno));
  if (::pipe2(errp, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return err("failed to create pipe: " + os_error(e));
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
  if (spec.cwd) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  // Every signal the lobby may ignore goes back to its default, except SIGPIPE.
  sigfillset(&defaults);
  sigdelset(&defaults, SIGPIPE);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string path = spec.program.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  std::vector<std::string> args = spec.args;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(errp[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(errp[0]);
    return err("failed to spawn " + path + ": " + os_error(rc));
  }
  std::thread(read_child, pid, Fds{out[0], errp[0]}, std::move(events)).detach();
  return static_cast<int>(pid);
}

Result<std::filesystem::path> resolve_program(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos)
    return err("program not found: " + std::string(name));
  for (const char* dir : {"/usr/bin", "/bin"}) {
    std::filesystem::path p = std::filesystem::path(dir) / std::string(name);
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return err("program not found: " + std::string(name));
}

} // namespace mirel::platform
