#pragma once
// A credential store in memory for tests: counts the calls that reach it and
// can be told to fail every call with a given text.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credential_store.hpp"

namespace mirel::testing {

class MemoryCredentialStore : public platform::CredentialStore {
public:
  Result<std::optional<std::string>> read(const std::string& service,
                                          const std::string& user) override {
    ++calls;
    if (failure) return err(*failure);
    auto it = entries.find({service, user});
    if (it == entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status write(const std::string& service, const std::string& user,
               const std::string& secret) override {
    ++calls;
    if (failure) return err(*failure);
    entries[{service, user}] = secret;
    return {};
  }
  Status remove(const std::string& service, const std::string& user) override {
    ++calls;
    if (failure) return err(*failure);
    entries.erase({service, user});
    return {};
  }

  std::map<std::pair<std::string, std::string>, std::string> entries;
  std::optional<std::string> failure;
  int calls = 0;
};

} // namespace mirel::testing
