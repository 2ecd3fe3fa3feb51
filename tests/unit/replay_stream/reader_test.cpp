// The replay reader over built byte fixtures: failures and their order, the
// summary and the settings, as the page receives them (JSON text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay_stream/parse_replay.hpp"
#include "replay_stream/replay_file.hpp"
#include "support/replay_builder.hpp"

namespace mirel::replay_stream {
namespace {

using testing::Body;
using testing::Bytes;
using testing::ReplayBuilder;

// Largest unsigned 32-bit value. The cases use it as a body length, string length, frame size,
// frame number and message type, where 32-bit arithmetic on a value read from the file would wrap.
constexpr uint32_t kMax = 0xFFFFFFFF;

// Frames numbered first..first+count-1 of `frame_size` bytes.
Body frame_range(uint32_t frame_size, uint32_t count, size_t prefix = 0) {
  // The body opens with one frame size, then the frames follow with no length of their own.
  Body b;
  b.u32(frame_size);
  // A frame is `prefix` bytes of 0xEE, the four-byte number and filler up to `frame_size`:
  // frame_range(10, 42, 2) writes 2 + 4 + 4 bytes for each of 42 frames. `frame_size` must be at
  // least prefix + 4, as the filler length is unsigned and would wrap below that.
  for (uint32_t n = 0; n < count; ++n)
    b.fill(prefix, 0xEE).u32(n).fill(frame_size - prefix - 4, 1);
  return b;
}

// Puts a complete Flycast spectate start (type 3) before the given messages, so a case can fail or
// pass on its own message and not on the missing header. The messages in `more` are already
// framed, so they are appended as raw bytes.
Bytes with_start(ReplayBuilder more) {
  ReplayBuilder b;
  b.message(3, testing::flycast_spectate_start());
  return b.raw(more.bytes()).bytes();
}

// Four-byte body for score marks. It also serves as a record block that is too short for its two
// leading numbers.
Body score(uint32_t v) { return Body().u32(v); }

// Folds result and failure into one string, so the table needs a single expected text for either
// outcome.
std::string summary_text(const Bytes& bytes, bool supermodel) {
  auto s = summarize_replay_bytes(bytes, supermodel);
  return s ? to_json(*s).dump() : s.error();
}

std::string validate_text(const Bytes& bytes, bool supermodel) {
  auto s = validate_replay_bytes(bytes, supermodel);
  return s ? "ok" : s.error();
}

// One fixture run through both entry points. Their expectations are separate because they can
// differ: an empty file fails validation for want of a start, yet its summary is all zeros.
struct Case {
  const char* name;
  Bytes bytes;
  bool supermodel;
  std::string validate; // "ok" or the failure text
  std::string summary;  // JSON text or the failure text
};

// Failure texts are compared whole, so a changed wording in the reader must be repeated here.
constexpr const char* kNoStart = "replay file is missing a spectate-start header";
constexpr const char* kBodyPastEnd = "replay body length exceeds file size";
constexpr const char* kNoU32 = "not enough bytes for u32 value";
constexpr const char* kStringPastEnd = "string length exceeds body";
constexpr const char* kShortFrame = "frame too short for frame number";
// Summary of a replay that holds no score marks and no counted frames.
constexpr const char* kZero = R"({"score":[0,0],"duration":0})";

std::vector<Case> cases() {
  // Frames 0 to 98 followed by one of eight 0x30 bytes. That last frame is skipped, so the
  // duration is 98 + 1 = 99; read as a number, its bytes would give a far larger duration.
  Body frames_last_zero = frame_range(8, 99);
  frames_last_zero.fill(8, 0x30);
  // After the two leading numbers come 28 * 3 + 27 = 111 bytes. That is 3 whole records of 28
  // bytes, and the 27 bytes left over add nothing, hence duration 3.
  Body record_block = Body().u32(7).u32(9).fill(28 * 3 + 27, 0);
  // Announces frames of 4 bytes but holds 3, so no whole frame exists and the rest is ignored
  // without a failure.
  Body stray_frames = Body().u32(4).fill(3, 1);
  // Duration is the last frame number plus one (0 to 99 gives 100), but 4294967295 stays as it is
  // and does not wrap to 0. The 0x30 check comes before the length check: two-byte frames of 0x30
  // are skipped, while {0x30, 1} is too short for a number. Of the score marks 1, 2, 2, 3, the
  // first counts for one side, the two 2s for the other, and 3 for neither, giving [1,2]; score
  // bodies under four bytes are ignored.
  return {
      {"empty file", {}, false, kNoStart, kZero},
      {"one message and 5 stray bytes",
       ReplayBuilder().message(3, testing::flycast_spectate_start()).raw({1, 2, 3, 4, 5}).bytes(),
       false, "ok", kZero},
      {"spectate start not first",
       ReplayBuilder().message(7, score(1)).message(3, testing::flycast_spectate_start()).bytes(),
       false, "ok", R"({"score":[1,0],"duration":0})"},
      {"100 frames of S = 8", with_start(ReplayBuilder().message(6, frame_range(8, 100))), false,
       "ok", R"({"score":[0,0],"duration":100})"},
      {"last frame all 0x30", with_start(ReplayBuilder().message(6, frames_last_zero)), false, "ok",
       R"({"score":[0,0],"duration":99})"},
      {"S = 4 with 3 bytes", with_start(ReplayBuilder().message(6, stray_frames)), false, "ok",
       kZero},
      {"S = 2 short frame", with_start(ReplayBuilder().message(6, Body().u32(2).raw({0x30, 1}))),
       false, kShortFrame, kShortFrame},
      {"S = 2 frames of 0x30", with_start(ReplayBuilder().message(6, Body().u32(2).fill(6, 0x30))),
       false, "ok", kZero},
      {"S = 0 ends the frames", with_start(ReplayBuilder().message(6, Body().u32(0).fill(5, 1))),
       false, "ok", kZero},
      {"S = 0xFFFFFFFF", with_start(ReplayBuilder().message(6, Body().u32(kMax).fill(8, 1))), false,
       "ok", kZero},
      {"frame number 4294967295", with_start(ReplayBuilder().message(6, Body().u32(4).u32(kMax))),
       false, "ok", R"({"score":[0,0],"duration":4294967295})"},
      {"record block count 3", with_start(ReplayBuilder().message(8, record_block)), false, "ok",
       R"({"score":[0,0],"duration":3})"},
      {"record block of 4 bytes", with_start(ReplayBuilder().message(8, score(1))), false, kNoU32,
       kNoU32},
      {"score marks 1 2 2 3 and a short one",
       with_start(ReplayBuilder()
                      .message(7, score(1))
                      .message(7, score(2))
                      .message(7, score(2))
                      .message(7, score(3))
                      .message(7, Body().raw({1, 0}))
                      .message(7)),
       false, "ok", R"({"score":[1,2],"duration":0})"},
      {"body length 0xFFFFFFFF", with_start(ReplayBuilder().message(0, Body(), kMax)), false,
       kBodyPastEnd, kBodyPastEnd},
      {"truncated body", ReplayBuilder().message(3, Body().u32(1).fill(5, 0), 20).bytes(), false,
       kBodyPastEnd, kBodyPastEnd},
      {"string length 0xFFFFFFFF",
       ReplayBuilder().message(3, Body().u32(1).str("abc", kMax)).bytes(), false, kStringPastEnd,
       kStringPastEnd},
      {"spectate start of 2 bytes", ReplayBuilder().message(3, Body().raw({1, 0})).bytes(), false,
       kNoU32, kNoU32},
      {"Flycast start without its tail",
       ReplayBuilder().message(3, testing::supermodel_spectate_start(1)).bytes(), false, kNoU32,
       kNoU32},
      {"Supermodel start stops after text 5",
       ReplayBuilder().message(3, testing::supermodel_spectate_start(9)).bytes(), true, "ok",
       kZero},
      {"skipped types never fail",
       with_start(ReplayBuilder()
                      .message(0)
                      .message(1)
                      .message(2)
                      .message(4)
                      .message(9)
                      .message(kMax, Body(), 3)
                      .raw({0, 0, 0})),
       false, "ok", kZero},
      {"player info without '#'",
       with_start(ReplayBuilder().message(5, Body().str("A,B").str("#"))), false,
       "player info string missing '#' separator", "player info string missing '#' separator"},
      {"player info of 0 bytes", with_start(ReplayBuilder().message(5)), false, kNoU32, kNoU32},
      {"Supermodel frames with prefix",
       ReplayBuilder()
           .message(3, testing::supermodel_spectate_start(5))
           .message(2, frame_range(10, 42, 2))
           .bytes(),
       true, "ok", R"({"score":[0,0],"duration":42})"},
      {"Supermodel frame shorter than 6",
       ReplayBuilder().message(2, Body().u32(5).fill(5, 1)).bytes(), true, kShortFrame,
       kShortFrame},
      {"Supermodel skips score marks and Flycast frames",
       ReplayBuilder()
           .message(3, testing::supermodel_spectate_start(1))
           .message(7, score(1))
           .message(8)
           .message(6, Body().raw({1}))
           .bytes(),
       true, "ok", kZero},
      {"Supermodel value of 0 bytes", ReplayBuilder().message(1).bytes(), true, kNoU32, kNoU32},
      {"Flycast skips Supermodel frames",
       with_start(ReplayBuilder().message(2, Body().u32(1).raw({1})).message(1)), false, "ok",
       kZero},
  };
}

// Validation and summary read the same bytes, so a message that one rejects and the other accepts
// shows up here. EXPECT lets the later cases run after a mismatch, and the trace names the failing
// one.
TEST(ReplayReader, ValidatesAndSummarizesEachCase) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_text(c.bytes, c.supermodel), c.validate);
    EXPECT_EQ(summary_text(c.bytes, c.supermodel), c.summary);
  }
}

// The same folding as in summary_text, for the settings reader, which takes no emulator flag.
std::string settings_text(const Bytes& bytes) {
  auto s = read_replay_settings_bytes(bytes);
  return s ? to_json(*s).dump() : s.error();
}

// The checks run in the order header size, message type, body length, body contents. The case
// "type before length" breaks two rules at once, a wrong type and an excessive length, and must
// report the type.
TEST(ReplayReader, ReadsSettingsOfTheFirstMessageInCheckOrder) {
  // A start of version 5 with the two numbers that follow its texts. From version 5 on they are
  // read as 66 and 57524; in version 4 the numbers 1 and 2 at that place are left unread and both
  // settings stay 0.
  const Body v5 = testing::supermodel_spectate_start(5).u32(66).u32(57524);
  const struct {
    const char* name;
    Bytes bytes;
    std::string expected;
  } table[] = {
      {"empty", {}, "replay file too short for a message header"},
      {"11 bytes", Bytes(11, 0), "replay file too short for a message header"},
      {"type-4 first message", ReplayBuilder().message(4).message(3, v5).bytes(),
       "first replay message is not a spectate-start header"},
      {"type before length", ReplayBuilder().message(5, Body(), kMax).bytes(),
       "first replay message is not a spectate-start header"},
      {"length 0xFFFFFFFF", ReplayBuilder().message(3, Body(), kMax).bytes(), kBodyPastEnd},
      {"version 4 ignores the rest",
       ReplayBuilder().message(3, testing::supermodel_spectate_start(4).u32(1).u32(2)).bytes(),
       R"({"ppcFrequencyMhz":0,"refreshRateMillihz":0})"},
      {"version 5", ReplayBuilder().message(3, v5).raw({9, 9}).bytes(),
       R"({"ppcFrequencyMhz":66,"refreshRateMillihz":57524})"},
      {"version 5 without numbers",
       ReplayBuilder().message(3, testing::supermodel_spectate_start(5)).bytes(), kNoU32},
      {"string past the body", ReplayBuilder().message(3, Body().u32(5).str("x", 9)).bytes(),
       kStringPastEnd},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(settings_text(c.bytes), c.expected);
  }
}

TEST(ReplayReader, ReadsStringsAndPlayerInfoLists) {
  // Strings with NULs are built with an explicit length, since a plain literal would end at the
  // first NUL. "\xff" and "d" are separate literals because d is a hex digit and would join the
  // escape.
  const Bytes bytes = ReplayBuilder()
                          .message(3, Body()
                                          .u32(1)
                                          .str(std::string("ab\0", 3))
                                          .str(std::string("c\0\0", 3))
                                          .str(std::string("\xff"
                                                           "d",
                                                           2))
                                          .str("")
                                          .str("")
                                          .u32(0)
                                          .u32(0)
                                          .u32(0)
                                          .str("")
                                          .str(""))
                          .message(5, Body().str("A#").str("#1,2"))
                          .message(5, Body().str("n#x,,y").str("#"))
                          .bytes();
  auto records = parse_replay_file(bytes, false);
  // Must be ASSERT: the lines below dereference the result, which holds no records after a
  // failure.
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 3u);
  const auto& start = std::get<SpectateStart>((*records)[0]);
  // One trailing NUL is removed and no more: "ab\0" becomes "ab", but "c\0\0" keeps one NUL.
  EXPECT_EQ(start.text1, "ab");
  EXPECT_EQ(start.text2, std::string("c\0", 2));
  // The byte 0xFF is not valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD, with the
  // following d intact.
  EXPECT_EQ(start.text3, "\xEF\xBF\xBD"
                         "d");
  const auto& info = std::get<PlayerInfo>((*records)[1]);
  // The text before '#' is the first element and the text after it is split at commas. Empty
  // pieces are kept, so "A#" gives two elements, "n#x,,y" four and "#" two empty ones.
  EXPECT_EQ(info.player1, (std::vector<std::string>{"A", ""}));
  EXPECT_EQ(info.player2, (std::vector<std::string>{"", "1", "2"}));
  const auto& info2 = std::get<PlayerInfo>((*records)[2]);
  EXPECT_EQ(info2.player1, (std::vector<std::string>{"n", "x", "", "y"}));
  EXPECT_EQ(info2.player2, (std::vector<std::string>{"", ""}));
}

TEST(ReplayReader, KeepsFramePayloadsAfterTheHeader) {
  // The first 8-byte frame is a prefix of 7, 7, the little-endian number 5 and the payload 0xA,
  // 0xB: 2 + 4 + 2 bytes. The second frame is all 0x30 and leaves no record.
  const Bytes bytes = ReplayBuilder()
                          .message(2, Body().u32(8).raw({7, 7, 5, 0, 0, 0, 0xA, 0xB}).fill(8, 0x30))
                          .message(6)
                          .bytes();
  auto records = parse_replay_file(bytes, true);
  ASSERT_TRUE(records) << records.error();
  // One record for the frame that counts and one marker for the type-6 message, which is kept
  // although its body is empty.
  ASSERT_EQ(records->size(), 2u);
  const auto& frame = std::get<InputFrame>((*records)[0]);
  EXPECT_EQ(frame.frame_number, 5u);
  EXPECT_EQ(frame.payload, (Bytes{0xA, 0xB}));
  EXPECT_TRUE(std::holds_alternative<SupermodelMarker>((*records)[1]));
}

// The test is a case-sensitive match on the end of the text, dot included. A bare ".supr"
// therefore passes, while a trailing space or a missing dot fails.
TEST(ReplayReader, TakesTheSupermodelVariantOnlyForAnExactSuffix) {
  EXPECT_TRUE(is_supermodel_path("/r/a.supr"));
  EXPECT_TRUE(is_supermodel_path(".supr"));
  EXPECT_FALSE(is_supermodel_path("/r/a.SUPR"));
  EXPECT_FALSE(is_supermodel_path("/r/a.supr "));
  EXPECT_FALSE(is_supermodel_path("supr"));
}

} // namespace
} // namespace mirel::replay_stream
