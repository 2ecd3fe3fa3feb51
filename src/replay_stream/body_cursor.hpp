#pragma once
// A read position inside one message body. Every length is checked in 64-bit
// arithmetic against the bytes left before anything is read or allocated.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirel::replay_stream {

class BodyCursor {
public:
  BodyCursor(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}

  uint64_t size() const { return size_; }
  uint64_t position() const { return pos_; }
  uint64_t remaining() const { return size_ - pos_; }
  const uint8_t* here() const { return data_ + pos_; }

  // Throws ReplayError "not enough bytes for u32 value".
  uint32_t read_u32();
  // Moves past `count` bytes that the caller has checked are there.
  void advance(uint64_t count) { pos_ += count; }

private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t pos_ = 0;
};

uint32_t load_u32_le(const uint8_t* p);

// A u32 length and that many bytes; one trailing NUL dropped; lossy UTF-8.
std::string read_replay_string(BodyCursor& cursor);
// "<name>#<field>,<field>,..." as [name, field 1, field 2, ...].
std::vector<std::string> read_player_info(BodyCursor& cursor);

} // namespace mirel::replay_stream
