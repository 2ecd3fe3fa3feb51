/*
 * Brings up a session bus and then a keyring daemon on it, as two child processes. The order is
 * fixed: the bus prints its address to a pipe, and that address goes into the keyring's
 * environment. Success is judged by asking the bus whether the secrets name has an owner.
 */
#include "private_keyring.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace mirel::e2e {

namespace fs = std::filesystem;

bool PrivateKeyring::start() {
  fs::create_directories(home_ / "home");
  fs::create_directories(home_ / "run");
  fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  dbus_ = fork();
  if (dbus_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    // --nofork keeps the daemon our direct child, so dbus_ is the pid to signal and reap.
    execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this end closed, a daemon that fails to start gives end of file instead of a read that
  // blocks forever.
  close(out[1]);
  char buf[512];
  std::string line;
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (line.find('\n') == std::string::npos) return false;
  address_ = line.substr(0, line.find('\n'));

  // The daemon's environment made before the fork: the child only execs.
  std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=" + address_,
                               "HOME=" + (home_ / "home").string(),
                               "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                               "XDG_DATA_HOME=" + (home_ / "home/.local/share").string()};
  if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
  // These pointers refer into the strings of `env`, which must not change from here on.
  std::vector<char*> envp;
  for (auto& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = "gnome-keyring-daemon", arg1[] = "--foreground", arg2[] = "--unlock",
       arg3[] = "--components=secrets";
  char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  keyring_ = fork();
  if (keyring_ == 0) {
    dup2(in[0], STDIN_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvpe(argv[0], argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  const std::string password = "keyring-test-password";
  const bool written =
      write(in[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
  // Closing the pipe marks the end of the password, which is sent without a newline.
  close(in[1]);
  if (!written) return false;
  for (int i = 0; i < 100; ++i) {
    if (secrets_on_bus()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return secrets_on_bus();
}

PrivateKeyring::~PrivateKeyring() {
  // The keyring ends before the bus it is connected to. Unset pids are skipped, since kill(-1)
  // would signal every process it may reach.
  for (pid_t pid : {keyring_, dbus_}) {
    if (pid <= 0) continue;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

// The pipeline's exit status is grep's, so 0 means the bus answered true.
bool PrivateKeyring::secrets_on_bus() const {
  const std::string cmd =
      "DBUS_SESSION_BUS_ADDRESS='" + address_ +
      "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null"
      " | grep -q 'boolean true'";
  return std::system(cmd.c_str()) == 0;
}

} // namespace mirel::e2e
