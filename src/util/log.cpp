/*
 * Writes log lines to stderr, to a size-limited file and to captures registered in memory. Both
 * write functions end in write_line, which filters by level and target, formats the line and then,
 * under one mutex, hands it to each of these. All settings, the open file and the list of captures
 * sit in a single process-wide state. Until open_file has opened a file, lines go only to the
 * other two.
 */
#include "util/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace mirel::log {
namespace {

// mu guards every other field; take it before reading or changing any of them.
struct State {
  std::mutex mu;
  std::ofstream file;
  std::filesystem::path file_path;
  std::uintmax_t file_bytes = 0;
  std::uintmax_t max_file_bytes = kMaxFileBytes;
  bool to_stderr = true;
  std::vector<std::vector<Line>*> captures;
};

State& state() {
  static State* s =
      new State(); // never destroyed: lines may come from detached pool threads at exit
  return *s;
}

std::string timestamp() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

// Called with the state's lock held. The full file becomes `<name>.1` (the
// previous `.1` is dropped), so the log never takes more than two files.
void rotate_if_full(State& s, std::size_t next_line) {
  // With a limit of 100 and 90 bytes written, a line of 10 still fits and one of 11 rotates. An
  // empty file is never rotated, so a line longer than the limit is written whole.
  if (s.file_bytes == 0 || s.file_bytes + next_line <= s.max_file_bytes) return;
  s.file.close();
  std::error_code ec;
  auto older = s.file_path;
  older += ".1";
  std::filesystem::rename(s.file_path, older, ec);
  // Truncating keeps the size limit even when the rename failed; the old lines are then lost.
  s.file.open(s.file_path, std::ios::trunc);
  s.file_bytes = 0;
}

void write_line(Level level, std::string_view target, std::string_view message, bool to_stderr) {
  if (!enabled(level, target)) return;
  auto& s = state();
  // Formatted before the lock is taken, to keep the time other threads wait short.
  std::string line = timestamp() + " " + std::string(level_name(level)) + " " +
                     std::string(target) + ": " + std::string(message) + "\n";
  std::lock_guard lock(s.mu);
  if (to_stderr && s.to_stderr) std::fwrite(line.data(), 1, line.size(), stderr);
  if (s.file.is_open()) {
    rotate_if_full(s, line.size());
    s.file << line;
    // Flushed line by line, so that lines already written outlast a crash of the process.
    s.file.flush();
    s.file_bytes += line.size();
  }
  for (auto* c : s.captures)
    c->push_back(Line{level, std::string(target), std::string(message)});
}

} // namespace

std::string_view level_name(Level level) {
  switch (level) {
  case Level::Error: return "ERROR";
  case Level::Warn: return "WARN";
  case Level::Info: return "INFO";
  case Level::Debug: return "DEBUG";
  case Level::Trace: return "TRACE";
  }
  return "INFO";
}

// Accepts names in any ASCII case and the digits 1 to 5. On false, out is left untouched.
bool parse_level(std::string_view text, Level& out) {
  std::string t;
  for (char c : text)
    t += static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c);
  if (t == "error" || t == "1")
    out = Level::Error;
  else if (t == "warn" || t == "warning" || t == "2")
    out = Level::Warn;
  else if (t == "info" || t == "3")
    out = Level::Info;
  else if (t == "debug" || t == "4")
    out = Level::Debug;
  else if (t == "trace" || t == "5")
    out = Level::Trace;
  else
    return false;
  return true;
}

bool enabled(Level level, std::string_view target) {
  Level max = Level::Info;
  // The credential target and those below it ("::" after its name) stop at Warn; a target that
  // merely begins with the same letters keeps the Info limit. The comparison relies on Level
  // running from most to least severe.
  if (target == kCredentialTarget || target.rfind(std::string(kCredentialTarget) + "::", 0) == 0)
    max = Level::Warn;
  return static_cast<int>(level) <= static_cast<int>(max);
}

void write(Level level, std::string_view target, std::string_view message) {
  write_line(level, target, message, true);
}

void write_to_file(Level level, std::string_view target, std::string_view message) {
  write_line(level, target, message, false);
}

void open_file(const std::filesystem::path& dir, std::uintmax_t max_bytes) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  auto& s = state();
  std::lock_guard lock(s.mu);
  if (s.file.is_open()) s.file.close();
  s.file_path = dir / "mirel-lobby.log";
  s.max_file_bytes = max_bytes;
  s.file.open(s.file_path, std::ios::app);
  // The file is appended to, so what earlier runs left in it counts towards the limit.
  const auto size = std::filesystem::file_size(s.file_path, ec);
  s.file_bytes = ec ? 0 : size;
}

void set_stderr(bool on) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  s.to_stderr = on;
}

struct Capture::Impl {
  std::vector<Line> lines;
};

Capture::Capture() : impl_(new Impl) {
  auto& s = state();
  std::lock_guard lock(s.mu);
  // The pointer stays valid if the vector grows, because the vector object itself sits in the
  // heap-allocated Impl.
  s.captures.push_back(&impl_->lines);
}

Capture::~Capture() {
  {
    auto& s = state();
    std::lock_guard lock(s.mu);
    // Must come before the delete: a thread writing a line would otherwise append to freed memory.
    std::erase(s.captures, &impl_->lines);
  }
  delete impl_;
}

std::vector<Line> Capture::lines() const {
  std::lock_guard lock(state().mu);
  // The copy is made under the lock, since other threads may be appending.
  return impl_->lines;
}

std::vector<std::string> Capture::messages() const {
  std::lock_guard lock(state().mu);
  std::vector<std::string> out;
  for (auto& l : impl_->lines)
    out.push_back(l.message);
  return out;
}

void Capture::clear() {
  std::lock_guard lock(state().mu);
  impl_->lines.clear();
}

} // namespace mirel::log
