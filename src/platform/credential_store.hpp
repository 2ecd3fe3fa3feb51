#pragma once
// The OS credential store: one secret per (service name, user name). Linux
// keeps it in the Secret Service (libsecret), Windows in Credential Manager.
// There is no plaintext fallback: without a store every call fails with the
// store's error. Error texts never carry a secret.
#include <optional>
#include <string>

#include "util/result.hpp"

namespace mirel::platform {

class CredentialStore {
public:
  virtual ~CredentialStore() = default;
  // The secret, or nullopt when no such entry exists.
  virtual Result<std::optional<std::string>> read(const std::string& service,
                                                  const std::string& user) = 0;
  // Creates the entry or replaces its secret.
  virtual Status write(const std::string& service, const std::string& user,
                       const std::string& secret) = 0;
  // A missing entry is no failure.
  virtual Status remove(const std::string& service, const std::string& user) = 0;
};

// The process's store of this platform; lives for the whole process.
CredentialStore& os_credential_store();

} // namespace mirel::platform
