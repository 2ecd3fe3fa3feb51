#pragma once
// The one log front of the process: backend code and the page's log service
// write through it. Lines below Info are dropped for every target, and the
// credential-store client's lines below Warn. Thread-safe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view kBackendTarget = "mirel_lobby_lib";
// Target of the OS credential-store client; kept only at Warn and above.
inline constexpr std::string_view kCredentialTarget = "mirel_lobby_lib::credentials";

std::string_view level_name(Level level);
// Parses "error", "warn", "info", "debug", "trace" (any case) or the numbers 1-5.
bool parse_level(std::string_view text, Level& out);

// True when a line of this level and target passes the filter.
bool enabled(Level level, std::string_view target);

// Writes one line (when it passes the filter) to standard error, the log file
// and every capture.
void write(Level level, std::string_view target, std::string_view message);
// The same line without the standard error copy: the cause of a start-up
// failure whose one line on standard error is a fixed text.
void write_to_file(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view m) { write(Level::Error, kBackendTarget, m); }
inline void warn(std::string_view m) { write(Level::Warn, kBackendTarget, m); }
inline void info(std::string_view m) { write(Level::Info, kBackendTarget, m); }
inline void debug(std::string_view m) { write(Level::Debug, kBackendTarget, m); }

// The log file is rotated before it would pass this size; the full one is
// kept as `mirel-lobby.log.1`, so outside text cannot fill the disk.
inline constexpr std::uintmax_t kMaxFileBytes = 10 * 1024 * 1024;

// Opens (creating the folder) the log file `dir/mirel-lobby.log` for appending.
// Without a call, lines go to standard error only.
void open_file(const std::filesystem::path& dir, std::uintmax_t max_bytes = kMaxFileBytes);
// Turns the standard error copy off or on (tests keep their output quiet).
void set_stderr(bool on);

struct Line {
  Level level;
  std::string target;
  std::string message;
};

// Records every line that passes the filter while it lives (tests).
class Capture {
public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Line> lines() const;
  // The messages only, in order.
  std::vector<std::string> messages() const;
  void clear();

private:
  struct Impl;
  Impl* impl_;
};

} // namespace mirel::log
