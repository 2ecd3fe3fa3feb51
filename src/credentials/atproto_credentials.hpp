#pragma once
// The ATProto app password (and the page's persisted session) in the OS
// credential store: entry naming, trimming and the store's limits, checked
// the same way on every platform before the store is touched.
#include <string>
#include <string_view>

#include "platform/credential_store.hpp"
#include "util/result.hpp"

namespace mirel::credentials {

inline constexpr std::string_view kAtprotoServiceName = "app.mirel.lobby.atproto";
// Credential Manager's limits, applied on every platform.
inline constexpr size_t kMaxUserNameBytes = 513;
inline constexpr size_t kMaxPasswordUtf16Units = 1280;

struct AtprotoCredentialEntry {
  std::string service_name; // always kAtprotoServiceName
  std::string user_name;    // "<trimmed service>|<trimmed identifier>"
};

Result<AtprotoCredentialEntry> atproto_keyring_entry(std::string_view identifier,
                                                     std::string_view service);

// UTF-16 code units of UTF-8 text (two for each code point above U+FFFF).
size_t utf16_length(std::string_view utf8);

// "" when the entry does not exist.
Result<std::string> get_atproto_app_password(platform::CredentialStore& store,
                                             std::string_view identifier, std::string_view service);
Status set_atproto_app_password(platform::CredentialStore& store, std::string_view identifier,
                                std::string_view service, const std::string& password);
Status clear_atproto_app_password(platform::CredentialStore& store, std::string_view identifier,
                                  std::string_view service);

} // namespace mirel::credentials
