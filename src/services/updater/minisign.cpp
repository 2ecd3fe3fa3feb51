/*
 * Turns Base64-wrapped minisign text into fixed-size key and signature records and checks a
 * package on disk against them. Both parsers take the same road: unwrap the Base64, drop the
 * untrusted comment line, decode the payload line and copy its fields out by offset. verify_file
 * needs both records; it compares their key ids, then verifies the package bytes or their digest,
 * and last the trusted comment. Nothing is kept between calls, and failures come back as error
 * texts.
 */
#include "services/updater/minisign.hpp"

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include <sodium.h>

#include "util/base64.hpp"
#include "util/read_file.hpp"
#include "util/white_space.hpp"

namespace mirel::services::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The configured key and the served signature may come as wrapped Base64.
std::optional<std::string> decode_wrapped_base64(std::string_view text) {
  std::string joined;
  for (auto word : util::split_white_space(text))
    joined += word;
  return util::base64_decode(joined);
}

// The views point into `text`, so the decoded string must outlive them. A final newline adds no
// empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The lines of a decoded minisign file after its untrusted comment.
Result<std::vector<std::string_view>> body_lines(std::string_view text, std::string_view what) {
  auto lines = split_lines(text);
  if (lines.empty() || !lines[0].starts_with(kUntrusted))
    return err(std::string(what) + " has no untrusted comment line");
  lines.erase(lines.begin());
  return lines;
}

// sodium_init returns 0 the first time and 1 when the library is already set up, so only a
// negative value is a failure and repeated calls are fine.
bool ensure_sodium() { return sodium_init() >= 0; }

Result<std::array<uint8_t, 64>> blake2b_512_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return err("cannot open the update package");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 64);
  std::vector<char> buf(1 << 16);
  // The last read comes up short and ends the loop, yet its gcount bytes are still hashed: a file
  // of 65,600 bytes goes in as 65,536 and then 64.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(buf.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // End of file sets the fail bit too, so bad() is what tells a read error from the normal end.
  if (in.bad()) return err("cannot read the update package");
  std::array<uint8_t, 64> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

} // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view base64_file) {
  auto file = decode_wrapped_base64(base64_file);
  if (!file) return err("the update public key is not valid Base64");
  auto lines = body_lines(*file, "the update public key");
  if (!lines) return err(lines.error());
  auto raw = lines->empty() ? std::nullopt : util::base64_decode((*lines)[0]);
  // 42 bytes are 2 of algorithm tag, 8 of key id and 32 of key. The exact size is what makes the
  // fixed offsets of the copies below valid.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return err("the update public key is not a minisign Ed25519 key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view base64_file) {
  auto file = decode_wrapped_base64(base64_file);
  if (!file) return err("the update signature is not valid Base64");
  auto lines = body_lines(*file, "the update signature");
  if (!lines) return err(lines.error());
  // Signature, trusted comment and global signature must all be there before indexes 1 and 2 are
  // used.
  if (lines->size() < 3 || !(*lines)[1].starts_with(kTrusted))
    return err("the update signature is not a minisign signature file");
  auto raw = util::base64_decode((*lines)[0]);
  auto global = util::base64_decode((*lines)[2]);
  // 74 bytes are the 2-byte tag, 8 of key id and 64 of signature. The case of the second tag
  // letter picks between signing the file itself and signing its digest.
  if (!raw || raw->size() != 74 || (*raw)[0] != 'E' || ((*raw)[1] != 'd' && (*raw)[1] != 'D'))
    return err("the update signature uses an unknown algorithm");
  if (!global || global->size() != 64)
    return err("the update signature's trusted comment is not signed");
  MinisignSignature sig;
  sig.prehashed = (*raw)[1] == 'D';
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // The prefix must go, its trailing space included, because the global signature covers only the
  // text after it.
  sig.trusted_comment = std::string((*lines)[1].substr(kTrusted.size()));
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Status verify_file(const std::filesystem::path& file, const MinisignSignature& sig,
                   const MinisignPublicKey& key) {
  if (!ensure_sodium()) return err("the signature library could not be initialised");
  if (sig.key_id != key.key_id)
    return err("the update is signed with another key than the configured one");
  int rc = -1;
  if (sig.prehashed) {
    auto digest = blake2b_512_of(file);
    if (!digest) return err(digest.error());
    rc = crypto_sign_verify_detached(sig.signature.data(), digest->data(), digest->size(),
                                     key.key.data());
  } else {
    // Without prehashing the signature covers the raw bytes, so the whole package has to be in
    // memory at once.
    auto data = util::read_file_bytes(file);
    if (!data) return err("cannot read the update package: " + data.error());
    rc = crypto_sign_verify_detached(sig.signature.data(),
                                     reinterpret_cast<const uint8_t*>(data->data()), data->size(),
                                     key.key.data());
  }
  if (rc != 0) return err("the update package's signature does not verify");
  // The global signature's message is the 64 signature bytes followed directly by the comment, so
  // a 10-byte comment makes 74 bytes. This ties the comment to this one signature.
  std::vector<uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(),
                        sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0)
    return err("the update signature's trusted comment does not verify");
  return {};
}

} // namespace mirel::services::updater
