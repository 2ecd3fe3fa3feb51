/*
 * Turns a replay's bytes into a list of records in file order. The outer loop reads a 12-byte
 * header, bounds a cursor to that message's body and hands it to the reader for its type; the two
 * variants number their types differently. Readers append to one shared list and throw ReplayError
 * on bad data, which the Result version turns into an error.
 */
#include "replay_stream/parse_replay.hpp"

#include <algorithm>

#include "replay_stream/body_cursor.hpp"

namespace mirel::replay_stream {
namespace {

constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kRecordBlockEntrySize = 28;

using Records = std::vector<ReplayRecord>;

// The reads follow the body's layout, so none can be dropped or reordered, not even those whose
// value is discarded. The record is added last, once all of them have succeeded.
void read_spectate_start(BodyCursor& body, bool supermodel, Records& out) {
  body.read_u32(); // header version
  SpectateStart start;
  start.text1 = read_replay_string(body);
  start.text2 = read_replay_string(body);
  start.text3 = read_replay_string(body);
  read_replay_string(body);
  read_replay_string(body);
  if (!supermodel) {
    // Read only so that their absence fails the read.
    for (int i = 0; i < 3; ++i)
      body.read_u32();
    read_replay_string(body);
    read_replay_string(body);
  }
  out.push_back(std::move(start));
}

void read_player_infos(BodyCursor& body, Records& out) {
  PlayerInfo info;
  info.player1 = read_player_info(body);
  info.player2 = read_player_info(body);
  out.push_back(std::move(info));
}

// Tests for the character '0' (0x30), not for zero bytes.
bool all_zero_digits(const uint8_t* frame, uint64_t size) {
  return std::all_of(frame, frame + size, [](uint8_t b) { return b == 0x30; });
}

// Frames of S bytes after a u32 S; a Flycast frame header is 4 bytes (the
// frame number), a Supermodel one 6 (2 prefix bytes, then the frame number).
void read_frames(BodyCursor& body, bool supermodel, Records& out) {
  // With a size of 10, a Flycast frame has its number in bytes 0 to 3 and 6 payload bytes; a
  // Supermodel frame has it in bytes 2 to 5 and 4 payload bytes. A remainder shorter than one
  // frame is left unread.
  const uint64_t frame_size = body.read_u32();
  const uint64_t header = supermodel ? 6 : 4;
  // A frame size of 0 would never use up the body: such a message has no frames.
  if (frame_size == 0 || body.remaining() < frame_size) return;
  while (body.remaining() >= frame_size) {
    const uint8_t* frame = body.here();
    body.advance(frame_size);
    // Filler frames are skipped before the length check, so a size below the header fails only
    // when a frame holds something else.
    if (all_zero_digits(frame, frame_size)) continue;
    // Also keeps the number and the payload start inside the frame for the pointer arithmetic
    // below.
    if (frame_size < header)
      throw ReplayError(ReplayErrorKind::InvalidData, "frame too short for frame number");
    InputFrame input;
    input.frame_number = load_u32_le(frame + header - 4);
    input.payload.assign(frame + header, frame + frame_size);
    out.push_back(std::move(input));
  }
}

void read_score_mark(BodyCursor& body, Records& out) {
  // A body too short for a value yields a mark of 0 instead of failing the whole replay.
  out.push_back(ScoreMark{body.remaining() < 4 ? 0u : body.read_u32()});
}

void read_record_block(BodyCursor& body, Records& out) {
  RecordBlock block;
  block.value = body.read_u32();
  body.read_u32(); // present but not interpreted
  // Counted from what is left after the two integers, rounded down: a body of 64 bytes leaves 56,
  // so 2 records. The entries themselves are not read.
  block.record_count = body.remaining() / kRecordBlockEntrySize;
  out.push_back(block);
}

void read_flycast_message(uint32_t type, BodyCursor& body, Records& out) {
  switch (type) {
  case 3: read_spectate_start(body, false, out); break;
  case 5: read_player_infos(body, out); break;
  case 6: read_frames(body, false, out); break;
  case 7: read_score_mark(body, out); break;
  case 8: read_record_block(body, out); break;
  default: break; // skipped by its body length
  }
}

void read_supermodel_message(uint32_t type, BodyCursor& body, Records& out) {
  switch (type) {
  case 1: out.push_back(SupermodelValue{body.read_u32()}); break;
  case 2: read_frames(body, true, out); break;
  case 3: read_spectate_start(body, true, out); break;
  case 5: read_player_infos(body, out); break;
  case 6: out.push_back(SupermodelMarker{}); break;
  default: break;
  }
}

} // namespace

// The size test comes first because substr would otherwise get a wrapped, huge offset for short
// paths.
bool is_supermodel_path(std::string_view path) {
  return path.size() >= 5 && path.substr(path.size() - 5) == ".supr";
}

std::vector<ReplayRecord> parse_replay_records(std::span<const uint8_t> bytes, bool supermodel) {
  Records records;
  const uint64_t file_size = bytes.size();
  uint64_t pos = 0;
  // pos cannot pass file_size, so the subtraction does not wrap. Fewer than 12 trailing bytes end
  // the loop without an error, and an empty file gives an empty list.
  while (file_size - pos >= kHeaderSize) {
    // The header holds the body length at offset 0 and the type at offset 8; bytes 4 to 7 are not
    // looked at.
    const uint64_t body_length = load_u32_le(bytes.data() + pos);
    const uint32_t type = load_u32_le(bytes.data() + pos + 8);
    // Subtracting on the left avoids adding an unchecked length to pos.
    if (file_size - pos - kHeaderSize < body_length)
      throw ReplayError(ReplayErrorKind::TruncatedData, "replay body length exceeds file size");
    BodyCursor body(bytes.data() + pos + kHeaderSize, body_length);
    if (supermodel)
      read_supermodel_message(type, body, records);
    else
      read_flycast_message(type, body, records);
    // Advances by the declared length, not by what the reader consumed, so unknown types and
    // unread tails are stepped over.
    pos += kHeaderSize + body_length;
  }
  return records;
}

Result<std::vector<ReplayRecord>> parse_replay_file(std::span<const uint8_t> bytes,
                                                    bool supermodel) {
  // Records gathered before a failure are discarded; the caller gets the message alone. Exceptions
  // of other types pass through.
  try {
    return parse_replay_records(bytes, supermodel);
  } catch (const ReplayError& e) {
    return err(e.what());
  }
}

} // namespace mirel::replay_stream
