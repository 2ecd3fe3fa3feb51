#pragma once
// The single forward pass over a replay file's messages. Runs on whichever
// thread calls it; keeps no state between calls.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "replay_stream/replay_record.hpp"
#include "util/result.hpp"

namespace mirel::replay_stream {

// The variant written by the Supermodel build: the path's last five bytes are
// exactly ".supr" (case-sensitive); every other path is a Flycast replay.
bool is_supermodel_path(std::string_view path);

// Throws ReplayError on the first failure.
std::vector<ReplayRecord> parse_replay_records(std::span<const uint8_t> bytes, bool supermodel);

// The same, with the failure as its message text.
Result<std::vector<ReplayRecord>> parse_replay_file(std::span<const uint8_t> bytes,
                                                    bool supermodel);

} // namespace mirel::replay_stream
