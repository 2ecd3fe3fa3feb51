#pragma once
// What the replay reader yields: one record per message that carries one (one
// per kept frame for frame data), and the failure that ends a read.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace mirel::replay_stream {

struct SpectateStart {
  std::string text1, text2, text3;
};
struct PlayerInfo {
  std::vector<std::string> player1, player2;
};
struct InputFrame {
  uint32_t frame_number = 0;
  std::vector<uint8_t> payload;
};
struct ScoreMark {
  uint32_t value = 0;
};
struct RecordBlock {
  uint32_t value = 0;
  uint64_t record_count = 0;
};
struct SupermodelValue {
  uint32_t value = 0;
};
struct SupermodelMarker {};

using ReplayRecord = std::variant<SpectateStart, PlayerInfo, InputFrame, ScoreMark, RecordBlock,
                                  SupermodelValue, SupermodelMarker>;

enum class ReplayErrorKind { TruncatedData, InvalidData };

// Thrown only inside the reader and turned into an error text at its edge.
class ReplayError : public std::runtime_error {
public:
  ReplayError(ReplayErrorKind kind, const char* message)
      : std::runtime_error(message), kind_(kind) {}
  ReplayErrorKind kind() const { return kind_; }

private:
  ReplayErrorKind kind_;
};

} // namespace mirel::replay_stream
