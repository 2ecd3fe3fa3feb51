/*
 * Builds the key of a credential entry and reads, writes or removes the secret under it in the
 * store it is given. All three operations build the key through the same function, so an entry
 * written with stray blanks around a name is found again without them. A key that is refused ends
 * the call before the store is touched.
 */
#include "credentials/atproto_credentials.hpp"

#include <cstdint>

#include "util/white_space.hpp"

namespace mirel::credentials {

Result<AtprotoCredentialEntry> atproto_keyring_entry(std::string_view identifier,
                                                     std::string_view service) {
  // The service comes first although it is the second parameter: identifier " bob " with service
  // "srv" gives "srv|bob". Changing the order or the separator would orphan the entries already
  // stored.
  std::string user(util::trim_white_space(service));
  user += '|';
  user += util::trim_white_space(identifier);
  if (user == "|") return err("Atmosphere identifier and service are required.");
  // The limit counts bytes and includes the separator: 256 + 1 + 256 = 513 still fits.
  if (user.size() > kMaxUserNameBytes)
    return err("credential user name is too long (at most 513 bytes in UTF-8)");
  return AtprotoCredentialEntry{std::string(kAtprotoServiceName), std::move(user)};
}

size_t utf16_length(std::string_view utf8) {
  size_t units = 0;
  for (char c : utf8) {
    const auto b = static_cast<uint8_t>(c);
    if ((b & 0xC0) == 0x80) continue; // continuation byte
    // A lead byte from 0xF0 starts a four-byte sequence, which UTF-16 writes as a surrogate pair.
    // One ASCII letter, one two-byte letter and one emoji are 7 bytes but 1 + 1 + 2 = 4 units.
    units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

Result<std::string> get_atproto_app_password(platform::CredentialStore& store,
                                             std::string_view identifier,
                                             std::string_view service) {
  auto entry = atproto_keyring_entry(identifier, service);
  if (!entry) return err(entry.error());
  auto secret = store.read(entry->service_name, entry->user_name);
  if (!secret) return err(secret.error());
  // A missing entry is a success with empty text, so the caller cannot tell it from a stored empty
  // password.
  return secret->value_or("");
}

Status set_atproto_app_password(platform::CredentialStore& store, std::string_view identifier,
                                std::string_view service, const std::string& password) {
  auto entry = atproto_keyring_entry(identifier, service);
  if (!entry) return err(entry.error());
  // Checked before the write, so an overlong password leaves the stored one as it was. 640 emoji
  // make 1280 units and pass; 641 do not.
  if (utf16_length(password) > kMaxPasswordUtf16Units)
    return err("credential password is too long (at most 1280 UTF-16 code units)");
  return store.write(entry->service_name, entry->user_name, password);
}

Status clear_atproto_app_password(platform::CredentialStore& store, std::string_view identifier,
                                  std::string_view service) {
  auto entry = atproto_keyring_entry(identifier, service);
  if (!entry) return err(entry.error());
  return store.remove(entry->service_name, entry->user_name);
}

} // namespace mirel::credentials
