/*
 * Answers questions about a replay: whether it is valid, its score and duration, and its recorded
 * settings. The path functions load the whole file, choose the variant from the path where it
 * matters, and pass the bytes on. Validation and summary parse all messages, while settings come
 * from the first message alone. Failures come back as error results, and summaries and settings
 * can be turned into JSON.
 */
#include "replay_stream/replay_file.hpp"

#include <algorithm>

#include "replay_stream/body_cursor.hpp"
#include "replay_stream/parse_replay.hpp"
#include "util/read_file.hpp"

namespace mirel::replay_stream {
namespace {

// A view, not a copy: the string must outlive the span, as the loaded bytes do in the callers
// below.
std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

ReplaySummary summarize(const std::vector<ReplayRecord>& records) {
  ReplaySummary s;
  for (const auto& record : records) {
    if (const auto* frame = std::get_if<InputFrame>(&record)) {
      // Frame numbers count from 0, so a highest number of 599 gives a duration of 600. The
      // largest number is kept as it is, because adding 1 would wrap to 0.
      const uint32_t candidate =
          frame->frame_number == UINT32_MAX ? UINT32_MAX : frame->frame_number + 1;
      // The maximum is kept rather than the last value, so frame order does not matter and gaps
      // are not subtracted.
      s.duration = std::max(s.duration, candidate);
    } else if (const auto* block = std::get_if<RecordBlock>(&record)) {
      // At most (2^32 - 8) / 28 records fit in a body, so this never narrows.
      s.duration = std::max(s.duration, static_cast<uint32_t>(block->record_count));
    } else if (const auto* mark = std::get_if<ScoreMark>(&record)) {
      // A mark of 1 is a point for the first player and 2 for the second; other values, including
      // the 0 of a short mark, score nothing.
      if (mark->value == 1) ++s.score[0];
      if (mark->value == 2) ++s.score[1];
    }
  }
  return s;
}

// Reads the header by hand instead of using the full parser, so damage in later messages does not
// prevent the settings from being read.
ReplaySettings read_first_message_settings(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12)
    throw ReplayError(ReplayErrorKind::InvalidData, "replay file too short for a message header");
  if (load_u32_le(bytes.data() + 8) != 3)
    throw ReplayError(ReplayErrorKind::InvalidData,
                      "first replay message is not a spectate-start header");
  const uint64_t body_length = load_u32_le(bytes.data());
  if (bytes.size() - 12 < body_length)
    throw ReplayError(ReplayErrorKind::TruncatedData, "replay body length exceeds file size");
  // The cursor ends with this body, so a missing field throws instead of reading into the next
  // message.
  BodyCursor body(bytes.data() + 12, body_length);
  const uint32_t version = body.read_u32();
  // The five strings hold no settings but vary in length, so they must be read to reach the values
  // behind them.
  for (int i = 0; i < 5; ++i)
    read_replay_string(body);
  ReplaySettings settings;
  // Up to version 4 the defaults of ReplaySettings are returned; from 5 on both values must be
  // present or the read throws.
  if (version <= 4) return settings;
  settings.ppc_frequency_mhz = body.read_u32();
  settings.refresh_rate_millihz = body.read_u32();
  return settings;
}

} // namespace

Result<std::string> read_replay_bytes(const std::string& path) {
  return util::read_file_bytes(path);
}

// The whole file must parse, so an error after a good header still fails. The spectate-start
// record may stand anywhere, and an empty file fails for lack of one.
Status validate_replay_bytes(std::span<const uint8_t> bytes, bool supermodel) {
  auto records = parse_replay_file(bytes, supermodel);
  if (!records) return err(records.error());
  for (const auto& record : *records)
    if (std::holds_alternative<SpectateStart>(record)) return {};
  return err("replay file is missing a spectate-start header");
}

// Needs no spectate-start record: a file without messages gives a default summary.
Result<ReplaySummary> summarize_replay_bytes(std::span<const uint8_t> bytes, bool supermodel) {
  auto records = parse_replay_file(bytes, supermodel);
  if (!records) return err(records.error());
  return summarize(*records);
}

Result<ReplaySettings> read_replay_settings_bytes(std::span<const uint8_t> bytes) {
  try {
    return read_first_message_settings(bytes);
  } catch (const ReplayError& e) {
    return err(e.what());
  }
}

Status validate_replay_file(const std::string& path) {
  auto bytes = read_replay_bytes(path);
  if (!bytes) return err(bytes.error());
  return validate_replay_bytes(as_bytes(*bytes), is_supermodel_path(path));
}

Result<ReplaySummary> summarize_replay_file(const std::string& path) {
  auto bytes = read_replay_bytes(path);
  if (!bytes) return err(bytes.error());
  return summarize_replay_bytes(as_bytes(*bytes), is_supermodel_path(path));
}

Result<ReplaySettings> read_replay_settings_file(const std::string& path) {
  auto bytes = read_replay_bytes(path);
  if (!bytes) return err(bytes.error());
  return read_replay_settings_bytes(as_bytes(*bytes));
}

nlohmann::ordered_json to_json(const ReplaySummary& summary) {
  nlohmann::ordered_json j;
  // Two numbers in braces become a JSON array, so a 2 to 1 result over 600 frames gives
  // {"score":[2,1],"duration":600}, with keys in insertion order.
  j["score"] = {summary.score[0], summary.score[1]};
  j["duration"] = summary.duration;
  return j;
}

nlohmann::ordered_json to_json(const ReplaySettings& settings) {
  nlohmann::ordered_json j;
  j["ppcFrequencyMhz"] = settings.ppc_frequency_mhz;
  j["refreshRateMillihz"] = settings.refresh_rate_millihz;
  return j;
}

} // namespace mirel::replay_stream
