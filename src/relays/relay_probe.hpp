#pragma once
// The relay latency probe: one "RPING <id>" datagram to each relay in turn and
// the round trip of its "RPONG" answer. Blocks the calling thread (a thread of
// the blocking pool) for up to one timeout per relay plus name resolution.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mirel::relays {

using ProbeClock = std::function<std::chrono::steady_clock::time_point()>;

struct RelayProbeOptions {
  std::vector<std::string> hosts; // in probe order
  uint16_t port = 8001;
  std::chrono::milliseconds timeout{2000}; // per relay, for its one answer
  std::function<uint32_t()> draw_probe_id; // 1..999
  ProbeClock now;                          // monotonic
};

// The build's eight presets, port 8001, 2 s, a random generator, steady_clock.
RelayProbeOptions default_probe_options();

// A uniform draw from 1..999 of a generator seeded once per process.
uint32_t random_probe_id();

// An answer counts when its text (lossy UTF-8) has at least two words and the
// first is exactly "RPONG"; the second is not compared with the probe id.
bool is_relay_pong(std::string_view datagram);

// {"<ms>":"<host>",...} compact, keys in text order; an equal time keeps the
// relay probed later; "{}" when none answered. Failures are Warn lines only.
std::string probe_relays(const RelayProbeOptions& options);

} // namespace mirel::relays
