/*
 * Signs a temporary file with freshly made keys and checks that verification accepts it and
 * refuses each changed part: the file, the key or the trusted comment. The tests with a parameter
 * run twice, once for each of the two signature kinds. Two plain tests cover the parsers alone.
 */
#include "services/updater/minisign.hpp"

#include <gtest/gtest.h>

#include "app/update_config.hpp"
#include "unit/services/updater/update_fixture.hpp"

namespace mirel::services::updater {
namespace {

using namespace mirel::testing;

// The parameter is true for legacy signatures and false for prehashed ones.
class MinisignTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    file_ = dir_.path() / "package.bin";
    write_file(file_, std::string(100000, 'x') + "end");
    key_ = make_key_pair(dir_.path(), "good");
  }
  // Goes through the same steps in a fixed order, signature, key, then file, and gives back the
  // first error, so a test can compare a single message.
  Status verify(const std::string& sig_b64, const std::string& pubkey) {
    auto sig = parse_signature(sig_b64);
    if (!sig) return err(sig.error());
    auto key = parse_public_key(pubkey);
    if (!key) return err(key.error());
    return verify_file(file_, *sig, *key);
  }
  bool legacy() const { return GetParam(); }

  TempFolder dir_;
  fs::path file_;
  KeyPair key_;
};

TEST_P(MinisignTest, GoodSignatureVerifies) {
  std::string sig = sign(key_, file_, legacy());
  EXPECT_EQ(parse_signature(sig)->prehashed, !legacy());
  auto ok = verify(sig, key_.pubkey);
  EXPECT_TRUE(ok) << ok.error();
  // Base64 wrapped at 76 columns, as `base64` writes it by default.
  std::string wrapped;
  // The last piece may be shorter than 76 characters; substr stops at the end of the text.
  for (size_t i = 0; i < sig.size(); i += 76)
    wrapped += sig.substr(i, 76) + "\n";
  ok = verify(wrapped, key_.pubkey + "\n");
  EXPECT_TRUE(ok) << ok.error();
}

TEST_P(MinisignTest, TamperedFileFails) {
  std::string sig = sign(key_, file_, legacy());
  // The length stays 100003 bytes and a single letter changes, so only the content can give it
  // away.
  write_file(file_, std::string(100000, 'x') + "End");
  auto ok = verify(sig, key_.pubkey);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "the update package's signature does not verify");
}

TEST_P(MinisignTest, OtherKeyFails) {
  // The second pair gets its own name, so its files don't replace those of the first in the same
  // folder.
  KeyPair other = make_key_pair(dir_.path(), "other");
  auto ok = verify(sign(other, file_, legacy()), key_.pubkey);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "the update is signed with another key than the configured one");
}

TEST_P(MinisignTest, TamperedTrustedCommentFails) {
  // The returned signature isn't needed: the test edits the signature file that signing leaves
  // beside the package and encodes it again.
  sign(key_, file_, legacy(), "timestamp:1 file:package");
  std::string sig_file = read_file(file_.string() + ".minisig");
  auto at = sig_file.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  // Eleven is the length of "timestamp:1". The file and its own signature stay intact, so only the
  // check of the comment can fail.
  sig_file.replace(at, 11, "timestamp:2");
  auto ok = verify(util::base64_encode(sig_file), key_.pubkey);
  ASSERT_FALSE(ok);
  EXPECT_EQ(ok.error(), "the update signature's trusted comment does not verify");
}

INSTANTIATE_TEST_SUITE_P(LegacyAndPrehashed, MinisignTest, ::testing::Bool());

TEST(MinisignParse, BuildKeyIsAPublicKeyFile) {
  EXPECT_TRUE(parse_public_key(app::update_public_key()));
}

TEST(MinisignParse, MalformedInputsAreRefused) {
  // Refused are empty text, text that isn't base64, a key without its comment line, and a comment
  // followed by a key that is too short.
  for (std::string bad :
       {std::string(), std::string("not base64!"),
        util::base64_encode("RWQ1my5cvpG8ONnYAm7Zidg0t/LeOT3B6fG4xltUP4nx2TXnXlKGfw9P\n"),
        util::base64_encode("untrusted comment: x\nAAAA\n")})
    EXPECT_FALSE(parse_public_key(bad)) << bad;
  EXPECT_FALSE(parse_signature(util::base64_encode("untrusted comment: x\nAAAA\n")));
}

} // namespace
} // namespace mirel::services::updater
