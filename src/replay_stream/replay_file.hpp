#pragma once
// The three questions the page asks about a replay file. Each reads the whole
// file (at most util::kMaxReadBytes, regular files only), parses it and
// forgets it. Blocking: the dispatcher runs them on the blocking pool.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mirel::replay_stream {

struct ReplaySummary {
  uint32_t score[2] = {0, 0}; // score marks of value 1 and of value 2
  uint32_t duration = 0;      // frames
};

struct ReplaySettings {
  uint32_t ppc_frequency_mhz = 0;
  uint32_t refresh_rate_millihz = 0;
};

// The whole file, or the operating system's text for the failure (a folder
// included), "not a regular file: {path}" or "file too large: {path} ({size} bytes)".
Result<std::string> read_replay_bytes(const std::string& path);

Status validate_replay_bytes(std::span<const uint8_t> bytes, bool supermodel);
Result<ReplaySummary> summarize_replay_bytes(std::span<const uint8_t> bytes, bool supermodel);
// Reads only the first message; the variant plays no part.
Result<ReplaySettings> read_replay_settings_bytes(std::span<const uint8_t> bytes);

Status validate_replay_file(const std::string& path);
Result<ReplaySummary> summarize_replay_file(const std::string& path);
Result<ReplaySettings> read_replay_settings_file(const std::string& path);

// {"score":[a,b],"duration":d} and {"ppcFrequencyMhz":p,"refreshRateMillihz":r}.
nlohmann::ordered_json to_json(const ReplaySummary& summary);
nlohmann::ordered_json to_json(const ReplaySettings& settings);

} // namespace mirel::replay_stream
