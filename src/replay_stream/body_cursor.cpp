/*
 * Decodes the basic values of a message body: little-endian integers, length-prefixed strings and
 * the player text built on them. Each read starts where the cursor stands and moves it on, so
 * calls must follow the body's field order.
 */
#include "replay_stream/body_cursor.hpp"

#include <string_view>

#include "replay_stream/replay_record.hpp"
#include "util/unicode.hpp"

namespace mirel::replay_stream {

// Each byte is widened before shifting, so a high top byte cannot overflow a signed int. Bytes 2A
// 01 00 00 give 298. The caller must ensure 4 readable bytes.
uint32_t load_u32_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t BodyCursor::read_u32() {
  if (remaining() < 4)
    throw ReplayError(ReplayErrorKind::TruncatedData, "not enough bytes for u32 value");
  const uint32_t v = load_u32_le(here());
  pos_ += 4;
  return v;
}

std::string read_replay_string(BodyCursor& cursor) {
  const uint64_t length = cursor.read_u32();
  if (cursor.remaining() < length)
    throw ReplayError(ReplayErrorKind::TruncatedData, "string length exceeds body");
  std::string_view bytes(reinterpret_cast<const char*>(cursor.here()), static_cast<size_t>(length));
  cursor.advance(length);
  // Just one NUL is dropped; any others remain part of the text.
  if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return util::lossy_utf8(bytes);
}

std::vector<std::string> read_player_info(BodyCursor& cursor) {
  const std::string text = read_replay_string(cursor);
  // The first '#' ends the name, so later ones belong to the fields. "Ann#1,,3" gives [Ann, 1, "",
  // 3], and "Ann#" gives [Ann, ""].
  const size_t hash = text.find('#');
  if (hash == std::string::npos)
    throw ReplayError(ReplayErrorKind::InvalidData, "player info string missing '#' separator");
  std::vector<std::string> out{text.substr(0, hash)};
  size_t start = hash + 1;
  while (true) {
    const size_t comma = text.find(',', start);
    if (comma == std::string::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

} // namespace mirel::replay_stream
