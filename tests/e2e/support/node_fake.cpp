/*
 * Runs a child process over two pipes and gathers what it prints. A reader thread turns each line
 * of the child's output into a JSON event and appends it to a list guarded by a mutex; waiting
 * means polling that list from a given index. Starting comes first, and the destructor closes the
 * child's input, reaps it and only then joins the reader.
 */
#include "node_fake.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace mirel::e2e {

namespace {
constexpr auto kStartWait = std::chrono::seconds(120);
} // namespace

bool NodeFake::start(const std::vector<std::string>& argv) {
  int in[2], out[2];
  // dup2 clears close-on-exec on the child's copies, so it keeps only its standard streams.
  // Children spawned later do not inherit the write end either, which would stop closing stdin_
  // from giving end of file.
  if (argv.empty() || pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, the reader would never see end of file.
  close(out[1]);
  stdin_ = in[1];
  reader_ = std::thread([this, fd = out[0]] { read_lines(fd); });
  if (pid_ <= 0) return false;
  // Node loads a fake's modules first (the test PDS: hundreds), which takes a
  // loaded machine well over 15 s; a fake that ends instead fails at once.
  const auto listening = [](const Json& e) { return e.value("event", "") == "listening"; };
  const auto end = std::chrono::steady_clock::now() + kStartWait;
  while (std::chrono::steady_clock::now() < end) {
    if (wait_for(listening, 0, nullptr, 500)) return true;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The child is reaped, so the destructor must not wait for or signal this pid.
      pid_ = -1;
      return false;
    }
  }
  return wait_for(listening, 0, nullptr, 0);
}

NodeFake::~NodeFake() {
  if (stdin_ >= 0) close(stdin_);
  if (pid_ > 0) {
    // Ended by its closed input; bounded, then by signal.
    for (int i = 0; i < 50 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kill(pid_, 0) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (reader_.joinable()) reader_.join();
}

bool NodeFake::send(const Json& cmd) {
  const std::string line = cmd.dump() + "\n";
  return stdin_ >= 0 &&
         write(stdin_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// `match` runs with mu_ held, so it must not call count() or events(). With `ms` 0 the list is
// still looked through once.
bool NodeFake::wait_for(const std::function<bool(const Json&)>& match, size_t from, Json* found,
                        int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    {
      std::lock_guard lock(mu_);
      for (size_t i = from; i < events_.size(); ++i) {
        if (match(events_[i])) {
          if (found) *found = events_[i];
          return true;
        }
      }
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Json wait_sent_frame(NodeFake& fake, const std::string& type, size_t from,
                     const SentFrameMatch& match, int ms) {
  Json frame;
  fake.wait_for(
      [&](const Json& e) {
        if (e.value("event", "") != "received") return false;
        Json f = Json::parse(e.value("text", ""), nullptr, false);
        if (!f.is_object() || f.value("type", "") != type ||
            (match && !match(f, e.value("from", ""))))
          return false;
        // Kept here because `found` would give the surrounding event, not the frame parsed from
        // its text.
        frame = std::move(f);
        return true;
      },
      from, nullptr, ms);
  return frame;
}

// Events are only appended, so a count taken before an action serves as `from` to skip older ones.
size_t NodeFake::count() {
  std::lock_guard lock(mu_);
  return events_.size();
}

std::vector<Json> NodeFake::events() {
  std::lock_guard lock(mu_);
  return events_;
}

void NodeFake::read_lines(int fd) {
  std::string buf;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    // A read may end mid-line: after "{}\n{" one event is stored and "{" waits for the next chunk.
    for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
      Json e = Json::parse(buf.substr(0, nl), nullptr, false);
      buf.erase(0, nl + 1);
      std::lock_guard lock(mu_);
      if (!e.is_discarded()) events_.push_back(std::move(e));
    }
  }
  close(fd);
}

} // namespace mirel::e2e
