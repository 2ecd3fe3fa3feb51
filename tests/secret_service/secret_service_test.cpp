// The three credential commands through the real OS store. Run by
// run_with_keyring.sh (SecretService.*) and with an unreachable session bus
// (NoSecretService.*); each suite needs its own process.
#include <gtest/gtest.h>

#include <string>

#include "commands/commands.hpp"
#include "util/log.hpp"

namespace mirel::commands {
namespace {

const std::string kService = "https://pds.example.test";

TEST(SecretService, WritesReadsReplacesAndClearsOneEntry) {
  const std::string id = "alice.example.test";
  ASSERT_EQ(*get_atproto_app_password(id, kService), "");
  ASSERT_TRUE(clear_atproto_app_password(id, kService).ok());

  const std::string first = std::string("  pa\xC3\xA9ss\0word ", 13);
  ASSERT_TRUE(set_atproto_app_password(id, kService, first).ok());
  EXPECT_EQ(*get_atproto_app_password(" " + id + "\xE3\x80\x80", kService + "\t"), first);

  ASSERT_TRUE(set_atproto_app_password(id, kService, "second").ok());
  EXPECT_EQ(*get_atproto_app_password(id, kService), "second");
  // Other entries of the same provider stay apart.
  EXPECT_EQ(*get_atproto_app_password("", kService), "");

  ASSERT_TRUE(clear_atproto_app_password(id, kService).ok());
  EXPECT_EQ(*get_atproto_app_password(id, kService), "");
}

TEST(SecretService, RefusesOverLongValuesBeforeWriting) {
  const std::string id = "bob.example.test";
  ASSERT_TRUE(set_atproto_app_password(id, kService, "kept").ok());
  EXPECT_FALSE(set_atproto_app_password(id, kService, std::string(1281, 'x')).ok());
  EXPECT_EQ(*get_atproto_app_password(id, kService), "kept");
  ASSERT_TRUE(set_atproto_app_password(id, kService, std::string(1280, 'x')).ok());
  EXPECT_EQ(get_atproto_app_password(id, kService)->size(), 1280u);
}

TEST(NoSecretService, EveryCommandFailsWithoutShowingTheSecret) {
  log::Capture capture;
  const std::string password = "do-not-show-this-password";
  auto set = set_atproto_app_password("carol", kService, password);
  ASSERT_FALSE(set.ok());
  EXPECT_FALSE(set.error().empty());
  EXPECT_EQ(set.error().find(password), std::string::npos);
  // No plaintext fallback: nothing can be read back either.
  EXPECT_FALSE(get_atproto_app_password("carol", kService).ok());
  EXPECT_FALSE(clear_atproto_app_password("carol", kService).ok());
  ASSERT_FALSE(capture.lines().empty());
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.target, log::kCredentialTarget);
    EXPECT_EQ(line.message.find(password), std::string::npos);
  }
}

} // namespace
} // namespace mirel::commands
