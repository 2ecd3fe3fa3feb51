// Entry naming, trimming and the store's limits, against an in-memory store.
#include <gtest/gtest.h>

#include "credentials/atproto_credentials.hpp"
#include "support/memory_credential_store.hpp"
#include "util/white_space.hpp"

namespace mirel::credentials {
namespace {

constexpr const char* kRequired = "Atmosphere identifier and service are required.";
// These three are U+00A0, U+3000 and U+0085 in UTF-8. Each takes more than one byte, so a trim
// that tests single bytes for ASCII blanks would miss them.
const std::string kNbsp = "\xC2\xA0";
const std::string kIdeographic = "\xE3\x80\x80";
const std::string kNel = "\xC2\x85";

// The user name is the trimmed service, a bar, then the trimmed identifier. One empty side is
// accepted and leaves its place blank, as in "|alice".
TEST(AtprotoCredentials, NamesTheEntryFromTrimmedTexts) {
  const struct {
    std::string identifier, service, user;
  } table[] = {
      {" alice ", "\thttps://pds.test\n", "https://pds.test|alice"},
      {kNbsp + "alice" + kIdeographic, kNel + "https://pds.test" + kNbsp, "https://pds.test|alice"},
      {"al ice", "S", "S|al ice"}, // inside blanks and case kept
      {"", "https://pds.test", "https://pds.test|"},
      {kIdeographic + "alice", " ", "|alice"},
      {"\xE2\x80\x8B"
       "a",
       "s",
       "s|\xE2\x80\x8B"
       "a"}, // U+200B is no White_Space
  };
  for (const auto& c : table) {
    auto entry = atproto_keyring_entry(c.identifier, c.service);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->service_name, "app.mirel.lobby.atproto");
    EXPECT_EQ(entry->user_name, c.user);
  }
}

// The check comes after trimming, so texts made up of blanks count as empty.
TEST(AtprotoCredentials, OnlyBothEmptyFailsAndLeavesTheStoreUntouched) {
  testing::MemoryCredentialStore store;
  for (const auto& [id, svc] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"  ", "\t"}, {kNbsp, kIdeographic + " " + kNel}}) {
    EXPECT_EQ(get_atproto_app_password(store, id, svc).error(), kRequired);
    EXPECT_EQ(set_atproto_app_password(store, id, svc, "pw").error(), kRequired);
    EXPECT_EQ(clear_atproto_app_password(store, id, svc).error(), kRequired);
  }
  // Nine commands have run by now, and none may reach the store before its input is accepted.
  EXPECT_EQ(store.calls, 0);
}

TEST(AtprotoCredentials, ReadsWritesAndClears) {
  testing::MemoryCredentialStore store;
  // An entry that does not exist reads as an empty password, and clearing it succeeds, so callers
  // need no check beforehand.
  EXPECT_EQ(*get_atproto_app_password(store, "alice", "svc"), "");
  EXPECT_TRUE(clear_atproto_app_password(store, "alice", "svc").ok());
  ASSERT_TRUE(set_atproto_app_password(store, "alice", "svc", " first ").ok());
  // The identifier is trimmed and so names the same entry as the line before, while the password
  // keeps its blanks. The single entry counted below shows that the first password was replaced.
  ASSERT_TRUE(set_atproto_app_password(store, " alice" + kNbsp, "svc", "  second  ").ok());
  EXPECT_EQ(*get_atproto_app_password(store, "alice", "svc"), "  second  ");
  EXPECT_EQ(store.entries.size(), 1u);
  ASSERT_TRUE(clear_atproto_app_password(store, "alice", " svc").ok());
  EXPECT_EQ(*get_atproto_app_password(store, "alice", "svc"), "");
}

TEST(AtprotoCredentials, EnforcesTheLimitsBeforeWriting) {
  testing::MemoryCredentialStore store;
  const std::string emoji = "\xF0\x9F\x98\x80"; // two UTF-16 code units
  std::string emojis;
  // 640 emojis are 1280 UTF-16 units but 2560 bytes. That they pass, and fail with one more
  // letter, shows that the password limit counts UTF-16 units and not bytes.
  for (int i = 0; i < 640; ++i)
    emojis += emoji;
  EXPECT_TRUE(set_atproto_app_password(store, "a", "s", std::string(1280, 'x')).ok());
  EXPECT_TRUE(set_atproto_app_password(store, "a", "s", emojis).ok());
  EXPECT_FALSE(set_atproto_app_password(store, "a", "s", std::string(1281, 'x')).ok());
  EXPECT_FALSE(set_atproto_app_password(store, "a", "s", emojis + "x").ok());
  // The two refused writes left the last accepted password in place.
  EXPECT_EQ(store.entries.begin()->second, emojis);

  // "s|" plus the identifier: 513 bytes pass, 514 fail; an "é" is two bytes.
  const std::string id511(511, 'i');
  EXPECT_TRUE(set_atproto_app_password(store, id511, "s", "pw").ok());
  // Clears the count of the accepted writes above, so that the zero below speaks for the two
  // refused calls alone.
  store.calls = 0;
  EXPECT_FALSE(set_atproto_app_password(store, id511 + "i", "s", "pw").ok());
  // With 511 characters this identifier is as long as the accepted one, but it takes 512 bytes, so
  // it fails only because bytes are counted. Reading keeps the same limit as writing.
  EXPECT_FALSE(get_atproto_app_password(store, std::string(510, 'i') + "\xC3\xA9", "s").ok());
  EXPECT_EQ(store.calls, 0);
}

TEST(AtprotoCredentials, PassesTheStoreErrorOn) {
  testing::MemoryCredentialStore store;
  // Makes each store operation fail; the text must reach the caller with nothing added.
  store.failure = "The collection is locked";
  EXPECT_EQ(get_atproto_app_password(store, "a", "s").error(), "The collection is locked");
  EXPECT_EQ(set_atproto_app_password(store, "a", "s", "pw").error(), "The collection is locked");
  EXPECT_EQ(clear_atproto_app_password(store, "a", "s").error(), "The collection is locked");
}

TEST(WhiteSpace, TrimsEveryWhiteSpaceCharacterAndNoOther) {
  // Besides the ASCII controls this trims U+1680, U+2028 and U+202F, three bytes each.
  EXPECT_EQ(util::trim_white_space("\x0B\x0C\r\n x \xE1\x9A\x80\xE2\x80\xA8\xE2\x80\xAF"), "x");
  // U+200B and U+FEFF look blank but do not have the White_Space property, so they stay.
  EXPECT_EQ(util::trim_white_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
  EXPECT_EQ(util::trim_white_space("\xA0x\xC2"), "\xA0x\xC2");         // broken sequences are text
  EXPECT_EQ(util::trim_white_space("\xE0\x80\xA0x"), "\xE0\x80\xA0x"); // overlong blank
  EXPECT_EQ(util::trim_white_space(kIdeographic), "");
}

} // namespace
} // namespace mirel::credentials
