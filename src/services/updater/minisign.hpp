#pragma once
// minisign signatures: the public-key file and the .minisig file, and the
// check of a file against both (Ed25519 through libsodium). Any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mirel::services::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false; // "ED": the signed message is the file's BLAKE2b-512 digest
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;                // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{}; // over `signature` + `trusted_comment`
};

// `base64_file` is the Base64 of a whole public-key file: an untrusted-comment
// line, then the key line.
Result<MinisignPublicKey> parse_public_key(std::string_view base64_file);
// `base64_file` is the Base64 of a whole .minisig file.
Result<MinisignSignature> parse_signature(std::string_view base64_file);

// Checks the key id, the file's signature and the trusted comment's signature.
Status verify_file(const std::filesystem::path& file, const MinisignSignature& sig,
                   const MinisignPublicKey& key);

} // namespace mirel::services::updater
