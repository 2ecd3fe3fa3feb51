#pragma once
// Builds replay file bytes for tests: message headers, bodies of u32 values,
// strings and frames, and raw bytes for broken files.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace mirel::testing {

using Bytes = std::vector<uint8_t>;

class Body {
public:
  Body& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  // A length-prefixed string; `length` overrides the written length.
  Body& str(const std::string& text, std::optional<uint32_t> length = std::nullopt) {
    u32(length.value_or(static_cast<uint32_t>(text.size())));
    b_.insert(b_.end(), text.begin(), text.end());
    return *this;
  }
  Body& raw(const Bytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Body& fill(size_t count, uint8_t byte) {
    b_.insert(b_.end(), count, byte);
    return *this;
  }
  const Bytes& bytes() const { return b_; }

private:
  Bytes b_;
};

class ReplayBuilder {
public:
  // One message; `length` overrides the body length written in the header.
  ReplayBuilder& message(uint32_t type, const Body& body = Body(),
                         std::optional<uint32_t> length = std::nullopt) {
    Body header;
    header.u32(length.value_or(static_cast<uint32_t>(body.bytes().size())))
        .u32(0xDEADBEEF)
        .u32(type);
    raw(header.bytes());
    return raw(body.bytes());
  }
  ReplayBuilder& raw(const Bytes& bytes) {
    b_.insert(b_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& bytes() const { return b_; }

private:
  Bytes b_;
};

// Spectate-start bodies with texts "t1".."t7".
inline Body flycast_spectate_start(uint32_t version = 1) {
  Body b;
  b.u32(version).str("t1").str("t2").str("t3").str("t4").str("t5");
  return b.u32(10).u32(11).u32(12).str("t6").str("t7");
}

inline Body supermodel_spectate_start(uint32_t version) {
  Body b;
  return b.u32(version).str("t1").str("t2").str("t3").str("t4").str("t5");
}

// A frame-data body: S, then one frame per number, each S bytes (the number at
// `prefix`, the rest 0xAB).
inline Body frame_data(uint32_t frame_size, std::initializer_list<uint32_t> numbers,
                       size_t prefix = 0) {
  Body b;
  b.u32(frame_size);
  for (uint32_t n : numbers) {
    Body frame;
    frame.fill(prefix, 0xEE).u32(n).fill(frame_size - prefix - 4, 0xAB);
    b.raw(frame.bytes());
  }
  return b;
}

} // namespace mirel::testing
