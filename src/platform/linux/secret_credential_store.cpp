// The credential store on Linux: the Secret Service over D-Bus (libsecret),
// entries in the default collection with the attributes "service" and
// "username". Runs on the thread that delivers the command; the sync calls
// wait on a private main context of libsecret.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credential_store.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace mirel::platform {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "app.mirel.lobby.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// The store's own error text; logged at Warn (it names no secret).
Err store_error(const char* operation, GError* error,
                const char* fallback = "Secret Service call failed") {
  std::string text = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  log::write(log::Level::Warn, log::kCredentialTarget,
             std::string("credential store ") + operation + " failed: " + text);
  return err(std::move(text));
}

class SecretServiceStore final : public CredentialStore {
public:
  Result<std::optional<std::string>> read(const std::string& service,
                                          const std::string& user) override {
    GError* error = nullptr;
    SecretValue* value =
        secret_password_lookup_binary_sync(credential_schema(), nullptr, &error, "service",
                                           service.c_str(), "username", user.c_str(), nullptr);
    if (error) return store_error("read", error);
    if (!value) return std::optional<std::string>();
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> owned(value, &secret_value_unref);
    gsize length = 0;
    const gchar* bytes = secret_value_get(owned.get(), &length);
    std::string text(bytes, length);
    if (!util::is_valid_utf8(text))
      return store_error("read", nullptr, "stored secret is not valid UTF-8");
    return std::optional<std::string>(std::move(text));
  }

  Status write(const std::string& service, const std::string& user,
               const std::string& secret) override {
    GError* error = nullptr;
    const std::string label = user + "." + service;
    // Stored with its length, so a secret holding NUL characters survives whole.
    std::unique_ptr<SecretValue, decltype(&secret_value_unref)> value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"),
        &secret_value_unref);
    const gboolean ok = secret_password_store_binary_sync(
        credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &error,
        "service", service.c_str(), "username", user.c_str(), nullptr);
    if (!ok || error) return store_error("write", error);
    return {};
  }

  Status remove(const std::string& service, const std::string& user) override {
    GError* error = nullptr;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service.c_str(),
                               "username", user.c_str(), nullptr);
    if (error) return store_error("delete", error);
    return {};
  }
};

} // namespace

CredentialStore& os_credential_store() {
  static SecretServiceStore store;
  return store;
}

} // namespace mirel::platform
